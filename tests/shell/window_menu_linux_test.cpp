// The Linux menu's pieces: the autostart entry's Exec line, the pictures'
// folder and the detached start of the viewer.
#include "shell/window_menu_linux.h"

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

}  // namespace
