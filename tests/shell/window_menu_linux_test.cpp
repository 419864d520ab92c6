// The Linux menu's pieces: the autostart entry's Exec line, the pictures'
// folder and the detached start of the viewer.
#include "shell/window_menu_linux.h"
#include "shell/window_menu.h"

#include <FL/Fl.H>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/texts.h"
#include "shell/window_menu.h"
#include "shell/window_options.h"
#include "shell/barograph_drawing.h"

namespace {

namespace fs = std::filesystem;

// A variable set for one test and put back as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : Name(name) {
    if (const char* old = std::getenv(name)) Old = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedVariable() {
    if (Old) setenv(Name, Old->c_str(), 1);
    else unsetenv(Name);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* Name;
  std::optional<std::string> Old;
};

// A folder of the test's own, private as a runtime folder is.
fs::path PrivateFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  chmod(folder.c_str(), 0700);
  return folder;
}

// What the menu told the user, instead of a message box.
std::vector<std::string> Told;
void NoteFailure(const UiString& text) { Told.push_back(text); }

class MenuFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    Told.clear();
    saved = ShowMenuFailure;
    ShowMenuFailure = NoteFailure;
    StartOptions = {};
  }
  void TearDown() override {
    ShowMenuFailure = saved;
    StartOptions = {};
  }
  void (*saved)(const UiString&) = nullptr;
};

TEST(DesktopExec, QuotesAndEscapesAsTheFormatWants) {
  struct Case {
    std::vector<std::string> Arguments;
    const char* Value;  // as it stands in the file
  };
  const Case cases[] = {
      {{"/usr/bin/usb-barometer"}, "/usr/bin/usb-barometer"},
      {{"/usr/bin/usb-barometer", "--log", "/home/ann/.local/state/usb-barometer/barometer.csv"},
       "/usr/bin/usb-barometer --log /home/ann/.local/state/usb-barometer/barometer.csv"},
      {{"/opt/usb barometer/usb-barometer", "--log", "/home/ann/My logs/b.csv"},
       "\"/opt/usb barometer/usb-barometer\" --log \"/home/ann/My logs/b.csv\""},
      // Inside quotes: \" \` \$ \\, and the string's own backslash doubles each.
      {{"/p", "--log", "/a \"b\" $c `d` \\e"}, "/p --log \"/a \\\\\"b\\\\\" \\\\$c \\\\`d\\\\` \\\\\\\\e\""},
      {{"/p", "--log", "/logs/100%.csv"}, "/p --log /logs/100%%.csv"},
      {{"/p", "--log", "/logs/журнал.csv"}, "/p --log /logs/журнал.csv"},
      {{"/p", "--log", "/a\nb"}, ""},
      {{"/p", "--log", "/a\tb"}, ""},
      {{"/p\x7f", "--log", "/a"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecValue(c.Arguments), c.Value) << c.Arguments.back();
}

// Desktop entries are UTF-8 whose string values hold no control character:
// what the words "в пути к журналу" are followed by when one is there.
TEST(DesktopExec, ControlCharactersAndBrokenUtf8AreRefusedWithTheReason) {
  struct Case {
    std::string Argument;
    std::string Refusal;
  };
  const Case cases[] = {
      {"/logs/b.csv", ""},
      {"/logs/журнал 100% \"b\".csv", ""},
      // U+0085 and U+00A0 are not control characters of the format.
      {"/logs/\u0085\u00a0.csv", ""},
      {std::string("/a\0b", 4), " есть управляющий символ U+0000, а в строке запуска ему не место."},
      {"/a\nb", " есть управляющий символ U+000A, а в строке запуска ему не место."},
      {"/a\rb", " есть управляющий символ U+000D, а в строке запуска ему не место."},
      {"/a\tb", " есть управляющий символ U+0009, а в строке запуска ему не место."},
      {"/a\x1b[31m", " есть управляющий символ U+001B, а в строке запуска ему не место."},
      {"/a\x1f", " есть управляющий символ U+001F, а в строке запуска ему не место."},
      {"/a\x7f", " есть управляющий символ U+007F, а в строке запуска ему не место."},
      {"/a\xff.csv", " есть байты не в UTF-8, а запись автозапуска может быть только в UTF-8."},
      {"/a\xd0.csv", " есть байты не в UTF-8, а запись автозапуска может быть только в UTF-8."},
      {"/a\xc0\xaf", " есть байты не в UTF-8, а запись автозапуска может быть только в UTF-8."},
  };
  for (const Case& c : cases) EXPECT_EQ(ExecRefusal(c.Argument), c.Refusal) << c.Argument;
}

// The program the entry starts: where it was installed, also once an upgrade
// has replaced the file under the running window.
TEST(DesktopExec, TheProgramByItsInstalledPathOrByTheNameThePathFinds) {
  const fs::path root = PrivateFolder("login-program");
  const fs::path bin = root / "bin", other = root / "other", linked = root / "linked";
  fs::create_directories(bin);
  fs::create_directories(other);
  fs::create_directory_symlink(bin, linked);
  for (const fs::path& folder : {bin, other}) {
    std::ofstream(folder / "usb-barometer") << "#!/bin/sh\n";
    fs::permissions(folder / "usb-barometer", fs::perms::owner_all);
  }
  // Not executable: the PATH passes over it.
  std::ofstream(root / "usb-barometer") << "data";
  // A program whose name really ends so.
  std::ofstream(bin / "odd (deleted)") << "#!/bin/sh\n";
  const std::string installed = (bin / "usb-barometer").string();
  struct Case {
    std::string Running;
    std::string Path;
    std::string Named;
  };
  const Case cases[] = {
      {installed, "", installed},
      {installed + " (deleted)", "", installed},
      {installed + " (deleted)", bin.string() + ":/usr/bin", "usb-barometer"},
      {installed + " (deleted)", "/nonexistent:" + bin.string(), "usb-barometer"},
      {installed, root.string() + ":" + linked.string(), "usb-barometer"},
      // Another program of that name comes first: only the path starts ours.
      {installed, other.string() + ":" + bin.string(), installed},
      // A relative folder means another one at login.
      {installed, "bin:" + other.string(), installed},
      {(bin / "odd (deleted)").string(), "", (bin / "odd (deleted)").string()},
      {(root / "gone (deleted)").string(), "", (root / "gone").string()},
  };
  ASSERT_EQ(chdir(root.c_str()), 0);
  for (const Case& c : cases) EXPECT_EQ(LoginProgram(c.Running, c.Path), c.Named) << c.Running << " on " << c.Path;
  ASSERT_EQ(chdir("/"), 0);
  fs::remove_all(root);
}

TEST(DesktopExec, EntryPathFollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/config-here", 1);
  EXPECT_EQ(AutostartEntryPath(), "/tmp/config-here/autostart/usb-barometer.desktop");
  // A relative value is not a valid one: the home's folder is taken instead.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(AutostartEntryPath(), std::string(std::getenv("HOME")) + "/.config/autostart/usb-barometer.desktop");
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST(PictureFolderTest, UsbBarometerInTheRuntimeFolderMadePrivate) {
  const fs::path runtime = PrivateFolder("runtime");
  const ScopedVariable variable("XDG_RUNTIME_DIR", runtime.c_str());
  UiString why;
  const std::string folder = PictureFolder(why);
  EXPECT_EQ(folder, (runtime / "usb-barometer").string());
  EXPECT_EQ(why, "");
  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(PictureFolder(why), folder) << "made once, then used";
  fs::remove_all(runtime);
}

// What another user (or a mistake) left where the pictures' folder goes is
// told, never used and never silently given up.
TEST(PictureFolderTest, AFolderThatIsNotOursAloneIsTold) {
  const fs::path runtime = PrivateFolder("runtime");
  const ScopedVariable variable("XDG_RUNTIME_DIR", runtime.c_str());
  const fs::path planted = runtime / "usb-barometer";
  struct Case {
    const char* Name;
    std::function<void()> Plant;
    std::string Why;
  };
  const Case cases[] = {
      {"another user's",
       [&] {
         fs::create_directory(planted);
         chmod(planted.c_str(), 0700);
         ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0) << "planting another user's folder needs root";
       },
       "папка " + planted.string() + " принадлежит другому пользователю (nobody)."},
      {"open to others",
       [&] {
         fs::create_directory(planted);
         chmod(planted.c_str(), 0755);
       },
       "папка " + planted.string() + " открыта другим пользователям."},
      {"a link to a private folder",
       [&] {
         fs::create_directories(runtime / "elsewhere");
         chmod((runtime / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(runtime / "elsewhere", planted);
       },
       planted.string() + " — не папка."},
      {"a file", [&] { std::ofstream(planted.string()) << "x"; }, planted.string() + " — не папка."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(planted);
    c.Plant();
    UiString why;
    EXPECT_EQ(PictureFolder(why), "");
    EXPECT_EQ(why, c.Why);
  }
  fs::remove_all(runtime);
}

TEST_F(MenuFailures, BarographToldWhenItsFolderIsAnotherUsers) {
  const fs::path runtime = PrivateFolder("runtime");
  const ScopedVariable variable("XDG_RUNTIME_DIR", runtime.c_str());
  const fs::path planted = runtime / "usb-barometer";
  fs::create_directory(planted);
  chmod(planted.c_str(), 0700);
  ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0) << "planting another user's folder needs root";
  StartOptions.LogPath = (runtime / "barometer.csv").string();
  EXPECT_FALSE(ShowBarograph());
  EXPECT_EQ(Told, (std::vector<std::string>{"Не удалось показать барограф:\nпапка " + planted.string() +
                                            " принадлежит другому пользователю (nobody)."}));
  fs::remove_all(runtime);
}

TEST_F(MenuFailures, BarographThatCannotBeDrawnIsTold) {
  const fs::path runtime = PrivateFolder("runtime");
  const ScopedVariable variable("XDG_RUNTIME_DIR", runtime.c_str());
  StartOptions.LogPath = (runtime / "no-such-log.csv").string();
  // The drawing starts, fails on its own thread, and the window's loop is
  // told: the failure comes up from there.
  EXPECT_TRUE(ShowBarograph());
  StopBarographDrawing();
  for (int i = 0; i < 40 && Told.empty(); ++i) Fl::wait(0.05);
  EXPECT_EQ(Told, (std::vector<std::string>{"Не удалось показать барограф:\nне удалось нарисовать его по журналу " +
                                            StartOptions.LogPath + "."}));
  fs::remove_all(runtime);
}

// Without a runtime folder of our own: a fresh one under $TMPDIR whose name
// nobody could have foreseen, private, and the same for the rest of the run.
TEST(PictureFolderTest, WithoutARuntimeFolderAFreshOneUnderTmpdir) {
  const fs::path base = PrivateFolder("picture-folder");
  const ScopedVariable tmpdir("TMPDIR", base.c_str());
  // The name used before: whoever made it first could keep us out.
  fs::create_directory(base / ("usb-barometer-" + std::to_string(getuid())));
  const fs::path othersRuntime = base / "runtime";
  fs::create_directory(othersRuntime);
  chmod(othersRuntime.c_str(), 0755);
  for (const char* runtime : {static_cast<const char*>(nullptr), "relative", othersRuntime.c_str()}) {
    SCOPED_TRACE(runtime ? runtime : "unset");
    const ScopedVariable variable("XDG_RUNTIME_DIR", runtime);
    UiString why;
    const fs::path folder = PictureFolder(why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(folder.parent_path(), base);
    const std::string name = folder.filename().string();
    EXPECT_EQ(name.size(), std::string("usb-barometer-XXXXXX").size()) << name;
    EXPECT_EQ(name.rfind("usb-barometer-", 0), 0u) << name;
    EXPECT_NE(name, "usb-barometer-" + std::to_string(getuid()));
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(PictureFolder(why), folder.string());
  }
  // Taken away by a cleaner of temporary files: made afresh.
  UiString why;
  const fs::path first = PictureFolder(why);
  fs::remove_all(first);
  const fs::path again = PictureFolder(why);
  EXPECT_EQ(why, "");
  EXPECT_EQ(again.parent_path(), base);
  EXPECT_TRUE(fs::is_directory(again));
  // Opened to others meanwhile: told, and the next try makes another.
  chmod(again.c_str(), 0777);
  EXPECT_EQ(PictureFolder(why), "");
  EXPECT_EQ(why, "папка " + again.string() + " открыта другим пользователям.");
  why.clear();
  const fs::path another = PictureFolder(why);
  EXPECT_EQ(why, "");
  EXPECT_NE(another, again);
  EXPECT_EQ(another.parent_path(), base);
  fs::remove_all(base);
}

// The program the login entry would start: this test, where it was built.
std::string ThisProgram() { return fs::canonical("/proc/self/exe").string(); }

// A log path the entry cannot carry: the toggle writes nothing and says why.
TEST_F(MenuFailures, LoginEntryRefusesALogPathWithAControlCharacterAndSaysWhy) {
  const fs::path config = PrivateFolder("config");
  const ScopedVariable variable("XDG_CONFIG_HOME", config.c_str());
  const std::string lead = "Не удалось включить запуск при входе в систему:\nв пути к журналу";
  struct Case {
    std::string Log;
    std::string Told;
  };
  const Case cases[] = {
      {"/home/ann/a\nb.csv", lead + " есть управляющий символ U+000A, а в строке запуска ему не место."},
      {"/home/ann/a\rb.csv", lead + " есть управляющий символ U+000D, а в строке запуска ему не место."},
      {"/home/ann/\tb.csv", lead + " есть управляющий символ U+0009, а в строке запуска ему не место."},
      {"/home/ann/\x1b.csv", lead + " есть управляющий символ U+001B, а в строке запуска ему не место."},
      {"/home/ann/\x7f.csv", lead + " есть управляющий символ U+007F, а в строке запуска ему не место."},
      {"/home/ann/\xe9t\xe9.csv", lead + " есть байты не в UTF-8, а запись автозапуска может быть только в UTF-8."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Log);
    Told.clear();
    StartOptions.LogPath = c.Log;
    EXPECT_FALSE(ToggleAutostartEntry());
    EXPECT_EQ(Told, std::vector<std::string>{c.Told});
    EXPECT_FALSE(fs::exists(config / "autostart" / "usb-barometer.desktop"));
    EXPECT_FALSE(AutostartEntryExists());
  }
  // A path it can carry is written, and nothing is told.
  Told.clear();
  StartOptions.LogPath = "/home/ann/журнал.csv";
  EXPECT_TRUE(ToggleAutostartEntry());
  EXPECT_TRUE(Told.empty());
  std::ifstream in(config / "autostart" / "usb-barometer.desktop");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\nExec=" + ThisProgram() + " --log /home/ann/журнал.csv\n"), std::string::npos) << text;
  EXPECT_TRUE(ToggleAutostartEntry());
  EXPECT_FALSE(AutostartEntryExists());
  EXPECT_TRUE(Told.empty());
  fs::remove_all(config);
}

// A file where the entry's folder should be: the write fails and is told
// with the system's reason in the window's language.
TEST_F(MenuFailures, LoginEntryThatCannotBeWrittenIsToldWithTheReason) {
  const fs::path config = PrivateFolder("config");
  const ScopedVariable variable("XDG_CONFIG_HOME", config.c_str());
  std::ofstream((config / "autostart").string()) << "not a folder";
  EXPECT_FALSE(ToggleAutostartEntry());
  EXPECT_EQ(Told, (std::vector<std::string>{"Не удалось включить запуск при входе в систему:\nне удалось записать " +
                                            (config / "autostart" / "usb-barometer.desktop").string() +
                                            ": часть пути — не папка."}));
  fs::remove_all(config);
}

TEST(StartDetachedTest, TheViewerIsNotOurChildAndRunsOn) {
  const fs::path note = fs::temp_directory_path() / ("detached-" + std::to_string(getpid()));
  fs::remove(note);
  // It waits a moment first, so it is still running when we look.
  ASSERT_TRUE(StartDetached({"sh", "-c", "sleep 0.3; echo $PPID $$ > " + note.string()}));
  std::string line;
  for (int i = 0; i < 100 && line.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(note);
    std::getline(in, line);
  }
  ASSERT_FALSE(line.empty()) << "the program never ran";
  const long parent = std::stol(line.substr(0, line.find(' ')));
  EXPECT_NE(parent, static_cast<long>(getpid()));
  fs::remove(note);
  EXPECT_FALSE(StartDetached({}));
  // A viewer that cannot be started is not taken for one that was.
  EXPECT_FALSE(StartDetached({"/nonexistent/xdg-open", "picture.png"}));
}

// Someone who may write to the autostart folder plants links to a file of
// the user's under the names the entry's file beside it might have.
TEST(AutostartEntryTest, WrittenThroughAFileBesideThatFollowsNothingPlanted) {
  const fs::path config = fs::temp_directory_path() / ("autostart-config-" + std::to_string(getpid()));
  fs::remove_all(config);
  fs::create_directories(config / "autostart");
  const fs::path victim = config / "victim", entry = config / "autostart" / "usb-barometer.desktop";
  std::ofstream(victim) << "precious\n";
  const std::string planted[] = {entry.string() + ".new", entry.string() + ".part-" + std::to_string(getpid()),
                                 entry.string() + ".tmp"};
  for (const std::string& name : planted) fs::create_symlink(victim, name);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const mode_t before = umask(027);
  UiString why;
  const bool written = SetAutostartEntry(true, why);
  umask(before);
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(written) << why;
  std::ifstream in(entry);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 6u);
  // The menu entry's name and comments.
  const std::vector<std::string> start = {
      "[Desktop Entry]",
      "Type=Application",
      "Name=USB барометр",
      "Comment=Air pressure, altitude and temperature from a USB barometer",
      "Comment[ru]=Давление, высота над морем и температура от USB-барометра",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), start);
  EXPECT_TRUE(lines[5].starts_with("Exec=")) << lines[5];
  EXPECT_FALSE(fs::is_symlink(entry));
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::ifstream kept(victim);
  std::string line;
  std::getline(kept, line);
  EXPECT_EQ(line, "precious");
  for (const std::string& name : planted) EXPECT_EQ(fs::read_symlink(name), victim) << name;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(config / "autostart")) ++files;
  EXPECT_EQ(files, 1u + std::size(planted)) << "a file beside the entry was left";
  fs::remove_all(config);
}

}  // namespace
