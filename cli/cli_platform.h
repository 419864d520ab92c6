#pragma once
// What the reader is called on each platform and what its build offers, for
// the help, the hints and the options; written once here.
#ifdef _WIN32
#define CLI_NAME "UsbBarometerCli"
// The HTTP server is Debian's cpp-httplib, a Linux library; PNG comes from cairo.
#define CLI_SERVE_USAGE ""
#define CLI_SERVE_HELP ""
#define CLI_PICTURE_USAGE "FILE.svg"
// The udev rule is Linux's.
#define CLI_RULES_USAGE ""
#define CLI_RULES_HELP ""
#define CLI_EXIT_FAILURE_HELP "1 the log cannot be used"
inline constexpr bool CliOffersServe = false;
inline constexpr bool CliOffersRulesDir = false;
#else
#define CLI_NAME "usb-barometer-cli"
#define CLI_SERVE_USAGE "\n                               [--serve [HOST:]PORT]"
#define CLI_SERVE_HELP                                                             \
  "  --serve HOST:PORT serves Prometheus metrics at /metrics (watch; host 127.0.0.1\n" \
  "                    unless given)\n"
#define CLI_PICTURE_USAGE "FILE.svg|FILE.png"
#define CLI_RULES_USAGE " [--rules-dir DIR]..."
#define CLI_RULES_HELP "  --rules-dir DIR   looks for the udev rule in DIR instead of udev's folders (doctor)\n"
#define CLI_EXIT_FAILURE_HELP "1 the log or the endpoint cannot be used"
inline constexpr bool CliOffersServe = true;
inline constexpr bool CliOffersRulesDir = true;
#endif
