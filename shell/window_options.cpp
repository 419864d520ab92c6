#include "shell/window_options.h"

#include <filesystem>
#include <system_error>

WindowOptions StartOptions;

namespace {

UiString AbsolutePath(const UiString& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), failed);
  if (failed) return path;
#ifdef _WIN32
  return absolute.lexically_normal().wstring();
#else
  return absolute.lexically_normal().string();
#endif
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
    for (const UiChar* c = row.Name; *c; ++c) usage += static_cast<char>(*c);
    usage += std::string(" ") + row.Shown + "]";
  }
  return usage;
}
