#pragma once
// What the reader is called on each platform and what its build offers, for
// the help, the hints and the options; written once here.
#ifdef _WIN32
#define CLI_NAME "UsbBarometerCli"
// Under watch's other options.
#define CLI_SERVE_USAGE "\n                             [--serve [HOST:]PORT]"
// The udev rule is Linux's.
#define CLI_RULES_USAGE ""
inline constexpr bool CliOffersRulesDir = false;
// Logging from every log-on; Linux has its systemd user unit for that.
#define CLI_AUTOSTART_USAGE "       " CLI_NAME " autostart on|off\n"
#define CLI_AUTOSTART_HELP                                                      \
  "  autostart  on: watch --log %LOCALAPPDATA%\\usb-barometer\\barometer.csv\n" \
  "             from every log-on, with no window; off: no longer\n"
// A console's code page without Cyrillic would turn every word into '?'.
#define CLI_OUTPUT_HELP                                                                  \
  "\nRedirected to a file or a pipe, the output is in the console's code page when it\n" \
  "has Cyrillic (866, 1251, 65001 after chcp 65001...), else in UTF-8, for the whole run.\n"
#else
#define CLI_NAME "usb-barometer-cli"
#define CLI_SERVE_USAGE "\n                               [--serve [HOST:]PORT]"
#define CLI_RULES_USAGE " [--rules-dir DIR]..."
inline constexpr bool CliOffersRulesDir = true;
#define CLI_AUTOSTART_USAGE ""
#define CLI_AUTOSTART_HELP ""
#define CLI_OUTPUT_HELP ""
#endif
#define CLI_PICTURE_USAGE "FILE.svg|FILE.png"
