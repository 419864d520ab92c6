#include "shell/window_menu_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_ask.H>

#include "log/log_file.h"
#include "monitor/texts.h"
#include "monitor/utf8.h"
#include "resources/desktop_words.h"
#include "shell/barograph_drawing.h"
#include "shell/main_window_linux.h"
#include "shell/poll_thread_linux.h"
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
  if (length <= 0) return "";
  const char* search = std::getenv("PATH");
  return LoginProgram(std::string(path, static_cast<std::size_t>(length)), search ? search : "");
}

std::vector<std::string> LoginArguments() {
  std::vector<std::string> arguments = {RunningProgram()};
  for (const std::string& option : WindowOptionArguments(StartOptions)) arguments.push_back(option);
  return arguments;
}

// A system error by its cause, in the window's language.
struct ErrorWords {
  int Error;
  const UiChar* Text;
};
constexpr ErrorWords ErrorTexts[] = {
    {EACCES, NoAccessText}, {EPERM, NoAccessText},      {ENOSPC, DiskFullText},         {EDQUOT, QuotaText},
    {EROFS, ReadOnlyText},  {ENOENT, NoSuchFolderText}, {ENOTDIR, NotFolderOnPathText}, {EIO, InputOutputText},
};

UiString ErrorText(int error) {
  for (const ErrorWords& words : ErrorTexts) {
    if (words.Error == error) return words.Text;
  }
  return OtherErrorText + std::to_string(error) + " (" + std::strerror(error) + ")";
}

// "не удалось записать ПУТЬ: нет места на диске." into why; false.
bool Failed(UiString& why, const UiChar* what, const std::string& path, int error) {
  why = what + path + ": " + ErrorText(error) + ".";
  return false;
}

void ShowAlert(const UiString& text) {
  fl_close = CloseButtonText;
  fl_message_title(WindowTitleText);
  fl_alert("%s", text.c_str());
}

// Whether the folder is a folder of this user's that nobody else may enter;
// else false with the reason in why.
bool OursAlone(const std::string& folder, UiString& why) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return Failed(why, CannotMakeFolderText, folder, errno);
  if (!S_ISDIR(info.st_mode)) {
    why = folder + NotAFolderText + ".";
    return false;
  }
  if (info.st_uid != getuid()) {
    const passwd* owner = getpwuid(info.st_uid);
    why = FolderWordText + folder + FolderOfOtherUserText + " (" +
          (owner && owner->pw_name ? std::string(owner->pw_name) : std::to_string(info.st_uid)) + ").";
    return false;
  }
  if ((info.st_mode & 077) != 0) {
    why = FolderWordText + folder + FolderOpenToOthersText + ".";
    return false;
  }
  return true;
}

// The fresh folder this run made for its pictures, once made.
std::string MadeFolder;

// A menu entry with every field given, as the compiler wants them all.
Fl_Menu_Item MenuEntry(const char* text, int flags) {
  Fl_Menu_Item item{};
  item.text = text;
  item.flags = flags;
  item.labelfont_ = FL_HELVETICA;
  item.labelsize_ = static_cast<Fl_Fontsize>(std::lround(FL_NORMAL_SIZE * WindowScale));
  return item;
}

// Where an argument of the login entry comes from, for the reason it is refused.
const UiChar* ArgumentPlace(const std::vector<std::string>& arguments, std::size_t at) {
  if (at == 0) return InProgramPathText;
  return arguments[at - 1] == "--log" ? InLogPathText : InOptionsText;
}

}  // namespace

void (*ShowMenuFailure)(const UiString& text) = ShowAlert;

std::string LoginProgram(const std::string& running, const std::string& path) {
  constexpr std::string_view deleted = " (deleted)";
  std::string program = running;
  struct stat info {};
  // A file whose name really ends so is still there under it.
  if (program.ends_with(deleted) && lstat(program.c_str(), &info) != 0) program.resize(program.size() - deleted.size());
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return program;
  const std::string name = program.substr(slash + 1);
  // The first program of that name on the PATH is the one a name starts.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    start = end + 1;
    // A relative folder means something else at login.
    if (folder.empty() || folder[0] != '/') continue;
    const std::string candidate = folder + "/" + name;
    if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(candidate.c_str(), X_OK) != 0) continue;
    char resolved[PATH_MAX];
    return realpath(candidate.c_str(), resolved) && program == resolved ? name : program;
  }
  return program;
}

UiString ExecRefusal(const std::string& argument) {
  for (std::size_t at = 0; at < argument.size();) {
    std::uint32_t point = 0;
    const std::size_t length = Utf8Sequence(std::string_view(argument).substr(at), &point);
    if (length == 0) return NotUtf8Text;
    if (point < 0x20 || point == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(point));
      return ControlCharacterText + std::string(code) + NoPlaceInEntryText;
    }
    at += length;
  }
  return "";
}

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
    if (!ExecRefusal(argument).empty()) return "";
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
         "Type=Application\n" +
         std::string(DesktopEntryWords) + "Exec=" + exec +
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

bool SetAutostartEntry(bool wanted, UiString& why) {
  const std::string path = AutostartEntryPath();
  if (path.empty()) {
    why = NoConfigFolderText;
    return false;
  }
  if (!wanted) return ::unlink(path.c_str()) == 0 || errno == ENOENT || Failed(why, CannotRemoveText, path, errno);
  const std::vector<std::string> arguments = LoginArguments();
  if (arguments[0].empty()) {
    why = ProgramUnknownText;
    return false;
  }
  if (struct stat info{}; arguments[0][0] == '/' && stat(arguments[0].c_str(), &info) != 0) {
    why = ProgramGoneText + arguments[0] + ".";
    return false;
  }
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    if (const UiString refusal = ExecRefusal(arguments[at]); !refusal.empty()) {
      why = ArgumentPlace(arguments, at) + refusal;
      return false;
    }
  }
  const std::string text = AutostartEntryText(arguments);
  std::error_code failed;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
  // Written beside it and renamed over it: the session never reads half an entry.
  std::string temporary;
  Failure created;
  {
    errno = 0;
    StdioFile out(CreateFileBeside(path.c_str(), temporary, created));
    if (!out) return Failed(why, CannotWriteText, path, errno ? errno : EIO);
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    const bool closed = std::fclose(out.release()) == 0;
    if (!closed || !written) {
      const int error = errno ? errno : EIO;
      ::unlink(temporary.c_str());
      return Failed(why, CannotWriteText, path, error);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return Failed(why, CannotWriteText, path, error);
  }
  return true;
}

std::string PictureFolder(UiString& why) {
  UiString ignored;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && runtime[0] == '/' && OursAlone(runtime, ignored)) {
    const std::string folder = std::string(runtime) + "/usb-barometer";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      Failed(why, CannotMakeFolderText, folder, errno);
      return "";
    }
    // Another user's folder, or a link to one, must not receive our pictures.
    return OursAlone(folder, why) ? folder : "";
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/usb-barometer-";
  // The one made before, unless a cleaner has taken it away meanwhile.
  if (struct stat info{}; MadeFolder.starts_with(base) && lstat(MadeFolder.c_str(), &info) == 0) {
    if (OursAlone(MadeFolder, why)) return MadeFolder;
    // Told; the next try makes another.
    MadeFolder.clear();
    return "";
  }
  // A name nobody can foresee, made by us or not at all.
  std::string folder = base + "XXXXXX";
  if (!mkdtemp(folder.data())) {
    Failed(why, CannotMakeFolderText, base + "XXXXXX", errno);
    return "";
  }
  MadeFolder = folder;
  return folder;
}

bool StartDetached(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  // Everything the child needs is made before the fork.
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Closed by a successful exec; a failed one writes its errno first.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // A session of its own, and a grandchild that init adopts.
    close(report[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execvp(argv[0], argv.data());
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      close(report[0]);
      return false;
    }
  }
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

namespace {

// The picture being drawn; read on the window's thread once it is done.
std::string DrawnPicture;

// On the window's thread, once the drawing's thread has told it.
void OpenDrawnBarograph(void*) {
  switch (TakeBarographOutcome()) {
    case BarographOutcome::Drawn:
      if (!StartDetached({"xdg-open", DrawnPicture}))
        ShowMenuFailure(BarographFailedText + (CannotOpenViewerText + DrawnPicture + ViewerNotStartedText));
      break;
    case BarographOutcome::Failed:
      ShowMenuFailure(BarographFailedText + (CannotDrawText + StartOptions.LogPath + "."));
      break;
    case BarographOutcome::None:
    case BarographOutcome::Drawing: break;
  }
}

void TellWindowThread() { Fl::awake(OpenDrawnBarograph, nullptr); }

}  // namespace

bool ShowBarograph() {
  if (!BarographAvailable()) return false;
  UiString why;
  const std::string folder = PictureFolder(why);
  if (folder.empty()) {
    ShowMenuFailure(BarographFailedText + why);
    return false;
  }
  // The drawing tells this thread through Fl::awake.
  ReadyFltkThreads();
  const std::string picture = folder + "/barograph.png";
  if (!StartBarographDrawing({StartOptions.LogPath, picture, StartOptions.Elevation}, TellWindowThread)) {
    // One under way is let finish; only a drawing that could not start is told.
    if (TakeBarographOutcome() == BarographOutcome::Drawing) return false;
    ShowMenuFailure(BarographFailedText + (CannotDrawText + StartOptions.LogPath + "."));
    return false;
  }
  DrawnPicture = picture;
  return true;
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
