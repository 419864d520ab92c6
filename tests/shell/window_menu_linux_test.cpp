// The Linux menu's pieces: the autostart entry's Exec line, the pictures'
// folder and the detached start of the viewer.
#include "shell/window_menu_linux.h"
#include "shell/window_menu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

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
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecValue(c.Arguments), c.Value) << c.Arguments.back();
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

TEST(PictureFolderTest, MadePrivateAndRefusedWhenOthersCanReachIt) {
  const fs::path base = fs::temp_directory_path() / ("picture-folder-" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  setenv("TMPDIR", base.c_str(), 1);
  const std::string folder = PictureFolder();
  ASSERT_EQ(folder, (base / ("usb-barometer-" + std::to_string(getuid()))).string());
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Left open to others, or a link put there in its place: not ours alone.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(PictureFolder(), "");
  fs::remove_all(folder);
  fs::create_directories(base / "elsewhere");
  chmod((base / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(base / "elsewhere", folder);
  EXPECT_EQ(PictureFolder(), "");
  unsetenv("TMPDIR");
  fs::remove_all(base);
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
  const bool written = SetAutostartEntry(true);
  umask(before);
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(written);
  std::ifstream in(entry);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "[Desktop Entry]");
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
