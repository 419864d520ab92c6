#include "shell/window_options.h"

#include <optional>

#include "monitor/poll.h"
#include "monitor/sea_level.h"

bool ApplyWindowOptions(const std::vector<std::string>& args, std::string& why) {
  std::optional<double> elevation;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--elevation" && i + 1 < args.size()) {
      elevation = ParseElevation(args[++i]);
      if (!elevation) {
        why = "--elevation takes metres from -500 to 9000, not \"" + args[i] + "\"";
        return false;
      }
    } else {
      why = "unknown option \"" + args[i] + "\"; usage: [--elevation METRES]";
      return false;
    }
  }
  if (elevation) ShowSeaLevelPressure(*elevation);
  return true;
}
