// The real Linux program for minutes on end while devices are plugged,
// unplugged and changed every few hundred milliseconds: its open files and
// its memory must stay flat, and valgrind must find no leak of ours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/expected_look.h"
#include "tests/shell/x_session_linux.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int OpenFiles(int pid) {
  std::error_code error;
  int count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

long ResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::string ReportLine(std::mt19937& random) {
  const auto pascals = static_cast<std::uint32_t>(93000 + random() % 14000);
  const auto tenths = static_cast<std::uint16_t>(static_cast<std::int16_t>(-300 + static_cast<int>(random() % 700)));
  char line[64];
  std::snprintf(line, sizeof line, "report 00 %02x %02x %02x %02x %02x %02x 00 00\n", tenths & 0xFF, tenths >> 8,
                pascals & 0xFF, (pascals >> 8) & 0xFF, (pascals >> 16) & 0xFF, pascals >> 24);
  return line;
}

// Plugs, unplugs and changes devices in the folder at random.
class Plugger {
 public:
  explicit Plugger(fs::path folder) : Folder(std::move(folder)), Random(20261221) {}

  void Step() {
    switch (Random() % 8) {
      case 0: Remove("20-barometer.dev"); break;
      case 1: Write("20-barometer.dev", "vendor 2015\nproduct 0802\nopen fails\n"); break;
      case 2: Write("20-barometer.dev", "vendor 2015\nproduct 0802\nfeature read fails\n"); break;
      case 3:
        if (fs::exists(Folder / "10-mouse.dev")) {
          Remove("10-mouse.dev");
        } else {
          Write("10-mouse.dev", "vendor 046d\nproduct c077\n");
        }
        break;
      default: Write("20-barometer.dev", "vendor 2015\nproduct 0802\nversion 0100\n" + ReportLine(Random));
    }
  }
  std::chrono::milliseconds Pause() { return std::chrono::milliseconds(150 + Random() % 300); }

 private:
  void Write(const std::string& name, const std::string& text) {
    const fs::path temporary = Folder / (name + ".tmp");
    std::ofstream(temporary) << text;
    fs::rename(temporary, Folder / name);
  }
  void Remove(const std::string& name) {
    std::error_code ignored;
    fs::remove(Folder / name, ignored);
  }

  fs::path Folder;
  std::mt19937 Random;
};

struct ProgramRun {
  fs::path Folder;
  int Pid = -1;
  ~ProgramRun() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
};

fs::path MakeFolder(const char* what) {
  const fs::path folder =
      fs::temp_directory_path() / ("barometer-" + std::string(what) + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "devices");
  return folder;
}

// Asks the window to close and gives the exit code, or -1 when it does not end.
int CloseAndWait(const XSession& session, int& pid) {
  if (const auto window = session.FindWindowTitled(Expected::Title)) session.SendCloseRequest(*window);
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s);
  if (!ended) return -1;
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(LinuxSoak, OpenFilesAndMemoryStayFlat) {
  XSession session(800, 600);
  ASSERT_TRUE(session.Ready());
  ProgramRun run{MakeFolder("soak")};
  run.Pid = StartOnDisplay(
      session, {BAROMETER_PROGRAM},
      {std::string("LD_PRELOAD=") + BAROMETER_SIM_LIBRARY, "BAROMETER_SIM_DIR=" + (run.Folder / "devices").string()});
  ASSERT_GT(run.Pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return session.FindWindowTitled(Expected::Title).has_value(); }));

  Plugger plugger(run.Folder / "devices");
  const int seconds = std::getenv("BAROMETER_SOAK_SECONDS") ? std::atoi(std::getenv("BAROMETER_SOAK_SECONDS")) : 130;
  std::vector<int> files;
  std::vector<long> memory;
  const auto start = std::chrono::steady_clock::now();
  auto nextSample = start;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
    plugger.Step();
    std::this_thread::sleep_for(plugger.Pause());
    if (std::chrono::steady_clock::now() >= nextSample) {
      files.push_back(OpenFiles(run.Pid));
      memory.push_back(ResidentKiB(run.Pid));
      nextSample += 1s;
    }
    ASSERT_EQ(waitpid(run.Pid, nullptr, WNOHANG), 0) << "the program ended during the soak";
  }
  ASSERT_GE(files.size(), 110u);
  // First and last minute, leaving out the first seconds of start-up.
  const auto firstFiles = std::max_element(files.begin() + 5, files.begin() + 60);
  const auto lastFiles = std::max_element(files.end() - 60, files.end());
  const auto firstMemory = std::max_element(memory.begin() + 5, memory.begin() + 60);
  const auto lastMemory = std::max_element(memory.end() - 60, memory.end());
  std::printf("open files: first minute at most %d, last minute at most %d\n", *firstFiles, *lastFiles);
  std::printf("resident memory: first minute at most %ld KiB, last minute at most %ld KiB\n", *firstMemory,
              *lastMemory);
  EXPECT_LE(*lastFiles, *firstFiles);
  EXPECT_LE(*lastMemory, *firstMemory + 256) << "resident memory grew by more than 256 KiB";
  EXPECT_EQ(CloseAndWait(session, run.Pid), 0);
}

// Definitely lost blocks that our own code allocated: the first frame past
// the allocator is in one of our sources. (Libraries such as fontconfig keep
// caches that valgrind counts as lost, even when our code called them.)
std::vector<std::string> LeaksOfOurs(const std::string& log) {
  std::vector<std::string> ours;
  std::istringstream lines(log);
  std::string record;
  bool inRecord = false, pastAllocator = false, isOurs = false;
  const std::regex ourSource(
      R"(\((main_linux|main_window_linux|status_icons_linux|icon_container|hid_[a-z_]+|poll|report|tendency)\.cpp:)");
  const std::regex allocator(R"(: (malloc|calloc|realloc|strdup|operator new(\[\])?)\s*\()");
  for (std::string line; std::getline(lines, line);) {
    if (line.find("are definitely lost in loss record") != std::string::npos) {
      inRecord = true;
      pastAllocator = false;
      isOurs = false;
      record = line + "\n";
      continue;
    }
    if (!inRecord) continue;
    if (line.find(" at 0x") == std::string::npos && line.find(" by 0x") == std::string::npos) {
      if (isOurs) ours.push_back(record);
      inRecord = false;
      continue;
    }
    record += line + "\n";
    if (!pastAllocator) {
      if (std::regex_search(line, allocator)) continue;
      pastAllocator = true;
      isOurs = std::regex_search(line, ourSource);
    }
  }
  return ours;
}

TEST(LinuxSoak, ValgrindFindsNoLeakOfOurs) {
  // tools/install-deps installs it; without it the check has not been made.
  ASSERT_EQ(access("/usr/bin/valgrind", X_OK), 0) << "valgrind is not installed";
  XSession session(800, 600);
  ASSERT_TRUE(session.Ready());
  ProgramRun run{MakeFolder("valgrind")};
  const fs::path log = run.Folder / "valgrind.log";
  run.Pid = StartOnDisplay(
      session,
      {"/usr/bin/valgrind", "--leak-check=full", "--show-leak-kinds=definite", "--num-callers=30",
       "--log-file=" + log.string(), BAROMETER_PROGRAM},
      {std::string("LD_PRELOAD=") + BAROMETER_SIM_LIBRARY, "BAROMETER_SIM_DIR=" + (run.Folder / "devices").string()});
  ASSERT_GT(run.Pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return session.FindWindowTitled(Expected::Title).has_value(); }, 60s));
  Plugger plugger(run.Folder / "devices");
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 20s) {
    plugger.Step();
    std::this_thread::sleep_for(plugger.Pause());
  }
  ASSERT_EQ(CloseAndWait(session, run.Pid), 0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string report = text.str();
  ASSERT_NE(report.find("LEAK SUMMARY"), std::string::npos) << report;
  const std::vector<std::string> leaks = LeaksOfOurs(report);
  for (const std::string& leak : leaks) ADD_FAILURE() << leak;
  const auto summary = report.find("definitely lost:");
  if (summary != std::string::npos)
    std::printf("valgrind: %s\n", report.substr(summary, report.find('\n', summary) - summary).c_str());
}

}  // namespace
