#include "shell/window_menu_linux.h"

#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <FL/Enumerations.H>
#include <FL/Fl_Menu_Item.H>

#include "log/log_file.h"
#include "monitor/texts.h"
#include "shell/main_window_linux.h"
#include "shell/window_history.h"
#include "shell/window_menu.h"
#include "shell/window_options.h"

namespace {

// Characters the desktop entry format reserves in an argument: one of them
// means the argument must be quoted.
constexpr char ReservedInExec[] = " \t\"'\\><~|&;$*?#()`";

std::string RunningProgram() {
  char path[PATH_MAX + 1];
  const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) return "usb-barometer";
  return std::string(path, static_cast<std::size_t>(length));
}

std::vector<std::string> LoginArguments() {
  std::vector<std::string> arguments = {RunningProgram()};
  for (const std::string& option : WindowOptionArguments(StartOptions)) arguments.push_back(option);
  return arguments;
}

// A menu entry with every field given, as the compiler wants them all.
Fl_Menu_Item MenuEntry(const char* text, int flags) {
  Fl_Menu_Item item{};
  item.text = text;
  item.flags = flags;
  item.labelfont_ = FL_HELVETICA;
  item.labelsize_ = static_cast<Fl_Fontsize>(std::lround(FL_NORMAL_SIZE * WindowScale));
  return item;
}

}  // namespace

std::string AutostartEntryPath() {
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    config = std::string(home) + "/.config";
  } else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && user->pw_dir[0] == '/') {
    config = std::string(user->pw_dir) + "/.config";
  }
  return config.empty() ? "" : config + "/autostart/usb-barometer.desktop";
}

std::string DesktopExecValue(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (argument.find_first_of("\n\r") != std::string::npos) return "";
    std::string word;
    const bool quoted = argument.empty() || argument.find_first_of(ReservedInExec) != std::string::npos;
    for (const char c : argument) {
      // Inside quotes these four are escaped with a backslash.
      if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) word += '\\';
      // A percent sign would start a field code.
      if (c == '%') word += '%';
      word += c;
    }
    if (quoted) word = '"' + word + '"';
    line += line.empty() ? word : ' ' + word;
  }
  // The value is a string as well, whose own escape is the backslash.
  std::string value;
  for (const char c : line) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string AutostartEntryText(const std::vector<std::string>& arguments) {
  const std::string exec = DesktopExecValue(arguments);
  if (exec.empty()) return "";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=USB барометр\n"
         "Comment=Air pressure, altitude and temperature from a USB barometer\n"
         "Comment[ru]=Давление, высота над морем и температура от USB-барометра\n"
         "Exec=" +
         exec +
         "\n"
         "Icon=usb-barometer\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntryExists() {
  const std::string path = AutostartEntryPath();
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SetAutostartEntry(bool wanted) {
  const std::string path = AutostartEntryPath();
  if (path.empty()) return false;
  if (!wanted) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  const std::string text = AutostartEntryText(LoginArguments());
  if (text.empty()) return false;
  std::error_code failed;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
  // Written beside it and renamed over it: the session never reads half an entry.
  std::string temporary, why;
  {
    StdioFile out(CreateFileBeside(path.c_str(), temporary, why));
    if (!out) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    if (std::fclose(out.release()) != 0 || !written) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string PictureFolder() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  const std::string folder = base + "/usb-barometer-" + std::to_string(getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  // Another user's folder, or a link to one, must not receive our pictures.
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0)
    return "";
  return folder;
}

bool StartDetached(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  // Everything the child needs is made before the fork.
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // A session of its own, and a grandchild that init adopts.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execvp(argv[0], argv.data());
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ShowBarograph() {
  if (!BarographAvailable()) return false;
  const std::string folder = PictureFolder();
  if (folder.empty()) return false;
  const std::string picture = folder + "/barograph.png";
  return WriteBarograph(StartOptions.LogPath, picture, StartOptions.Elevation) && StartDetached({"xdg-open", picture});
}

void ShowWindowMenu(int x, int y) {
  Fl_Menu_Item items[] = {
      MenuEntry(BarographMenuText, BarographAvailable() ? 0 : FL_MENU_INACTIVE),
      MenuEntry(AutostartMenuText, FL_MENU_TOGGLE | (AutostartEntryExists() ? FL_MENU_VALUE : 0)),
      Fl_Menu_Item{},
  };
  const Fl_Menu_Item* picked = items->popup(x, y);
  if (picked == &items[0]) {
    ShowBarograph();
  } else if (picked == &items[1]) {
    ToggleAutostartEntry();
  }
}
