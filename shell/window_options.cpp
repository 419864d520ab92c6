#include "shell/window_options.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "monitor/fall_warning.h"
#include "monitor/poll.h"
#include "monitor/pressure_offset.h"
#include "monitor/report.h"
#include "monitor/sea_level.h"

WindowOptions StartOptions;

namespace {

UiString AbsolutePath(const UiString& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), failed);
  if (failed) return path;
  // The system's own form: UTF-16 on Windows, bytes elsewhere, as UiString is.
  return absolute.lexically_normal().native();
}

// Option names and numbers are ASCII; anything else is kept out as '?'.
std::string Narrow(const UiString& text) {
  std::string narrow;
  for (const UiChar c : text) narrow += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return narrow;
}

}  // namespace

bool ParseWindowOptions(const std::vector<UiString>& arguments, WindowOptions& options) {
  WindowOptions parsed = options;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const WindowOptionRow* row = nullptr;
    for (const WindowOptionRow& r : WindowOptionTable)
      if (arguments[at] == r.Name) row = &r;
    if (!row || at + 1 >= arguments.size() || arguments[at + 1].empty()) return false;
    const UiString& value = arguments[++at];
    parsed.*(row->Value) = row->IsPath ? AbsolutePath(value) : value;
  }
  options = parsed;
  return true;
}

std::vector<UiString> WindowOptionArguments(const WindowOptions& options) {
  std::vector<UiString> arguments;
  for (const WindowOptionRow& row : WindowOptionTable) {
    const UiString& value = options.*(row.Value);
    if (value.empty()) continue;
    arguments.emplace_back(row.Name);
    arguments.push_back(value);
  }
  return arguments;
}

std::string WindowOptionUsage() {
  std::string usage;
  for (const WindowOptionRow& row : WindowOptionTable) {
    usage += usage.empty() ? "[" : " [";
    usage += Narrow(row.Name);
    usage += std::string(" ") + row.Shown + "]";
  }
  return usage;
}

bool ApplyWindowOptions(const std::vector<UiString>& arguments, Failure& failure) {
  WindowOptions options;
  if (!ParseWindowOptions(arguments, options)) {
    failure.Why = "unknown option or one without its value in \"";
    for (std::size_t i = 0; i < arguments.size(); ++i) failure.Why += (i ? " " : "") + Narrow(arguments[i]);
    failure.Why += "\"; usage: " + WindowOptionUsage();
    return false;
  }
  std::optional<double> elevation;
  if (!options.Elevation.empty()) {
    elevation = ParseElevation(Narrow(options.Elevation));
    if (!elevation) {
      failure.Why = "--elevation takes " + ElevationRangeText() + ", not \"" + Narrow(options.Elevation) + "\"";
      return false;
    }
  }
  if (!options.FallWarning.empty() && !ParseFallWarning(Narrow(options.FallWarning))) {
    failure.Why = "--fall-warning takes a fall in hPa from " + FixedText(FallWarningLeastHpa, 1) + " to " +
          FixedText(FallWarningMostHpa, 1) + " or off, not \"" + Narrow(options.FallWarning) + "\"";
    return false;
  }
  std::optional<std::int32_t> offset;
  if (!options.PressureOffset.empty()) {
    offset = ParsePressureOffset(Narrow(options.PressureOffset));
    if (!offset) {
      failure.Why = "--pressure-offset takes " + PressureOffsetRangeText() + ", not \"" + Narrow(options.PressureOffset) + "\"";
      return false;
    }
  }
  StartOptions = options;
  if (elevation) ShowSeaLevelPressure(*elevation);
  if (offset) SetPressureOffset(*offset);
  return true;
}
