// The installed Linux program on the real device stack: uhid devices, the
// kernel's hidraw driver and Debian's hidapi, inside the test guest. What it
// shows is read from its window's pixels.
#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "monitor/icon_slot.h"
#include "tests/expected_look.h"
#include "shell/status_icons.h"
#include "tests/guest/guest_device.h"
#include "tests/shell/window_screen_linux.h"
#include "tests/shell/x_session_linux.h"

namespace {

using namespace std::chrono_literals;

XSession* Session = nullptr;

const char* Program() {
  const char* program = std::getenv("BAROMETER_PROGRAM");
  return program ? program : "/usr/bin/usb-barometer";
}

// Figures for the closing report go here, one "name value" a line.
void NoteFigure(const std::string& name, double value) {
  std::printf("figure %s %.3f\n", name.c_str(), value);
  if (const char* file = std::getenv("GUEST_FIGURES"))
    std::ofstream(file, std::ios::app) << name << " " << value << "\n";
}

const WindowShows BluePlug = {{"", "", "", ""}, IconConnected};

// The barometer behind usbcore and usbhid: a GET_REPORT control transfer
// for each read, with the kernel's timeouts and errors.
GuestDevice UsbBarometer(const Reading& reading) {
  return GuestDevice(reading.Report, 0x2015, 0x0802, 1, GuestBus::Usb);
}

class ProgramRun {
 public:
  // Runs the program, as root or as another user, its standard error into a file.
  explicit ProgramRun(const std::string& user = "") {
    Errors = "/tmp/barometer-stderr-" + std::to_string(getpid()) + "-" + std::to_string(++Runs);
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>\"$ERRORS\"", "sh"};
    if (!user.empty())
      argv.insert(argv.end(), {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"});
    argv.push_back(Program());
    Pid = StartOnDisplay(*Session, argv, {"ERRORS=" + Errors, "HOME=/tmp"});
  }
  ~ProgramRun() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    std::remove(Errors.c_str());
  }
  pid_t Id() const { return Pid; }
  std::vector<std::string> ErrorLines() const { return ReadLines(Errors); }

  Window WaitForWindow() const {
    std::optional<Window> window;
    WaitUntil([&] { return (window = Session->FindWindowTitled(Expected::Title)).has_value(); }, 60s);
    return window.value_or(0);
  }
  std::string WaitForScreen(Window window, const WindowShows& expected) const {
    std::string mismatch;
    WaitUntil([&] { return (mismatch = ScreenMismatch(Session->CaptureWindow(window), expected)).empty(); }, 20s);
    return mismatch;
  }
  std::string ScreenNow(Window window, const WindowShows& expected) const {
    return ScreenMismatch(Session->CaptureWindow(window), expected);
  }

 private:
  static inline int Runs = 0;
  pid_t Pid = -1;
  std::string Errors;
};

// The window has had n more polls with the device than it had when this was made.
struct PollsSeen {
  const GuestDevice& Device;
  std::size_t Start = Device.Requests().size();
  bool Wait(std::size_t n) const { return Device.WaitForRequests(Start + n); }
};

class GuestProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Session = new XSession(1024, 768);
    ASSERT_TRUE(Session->Ready()) << "Xvfb did not start";
    LoadStatusIcons();
  }
  static void TearDownTestSuite() {
    FreeStatusIcons();
    delete Session;
    Session = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(Session && Session->Ready());
    Session->MovePointer(0, 0);
  }
};

TEST_F(GuestProgram, FindsThePluggedBarometerFollowsItsReadingsAndItsUnplug) {
  // Vendor and product the other way round: not the barometer.
  GuestDevice swapped(Clear.Report, 0x0802, 0x2015);
  ASSERT_TRUE(swapped.Ready());
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  sleep(3);
  EXPECT_EQ(run.ScreenNow(window, NoDevice), "");
  EXPECT_TRUE(swapped.Requests().empty());

  GuestDevice barometer(Clear.Report);
  ASSERT_TRUE(barometer.Ready());
  EXPECT_EQ(run.WaitForScreen(window, Showing(Clear)), "");
  barometer.AnswerWith(PartlyCloudy.Report);
  EXPECT_EQ(run.WaitForScreen(window, Showing(PartlyCloudy)), "");
  barometer.AnswerWith(RainLikely.Report);
  EXPECT_EQ(run.WaitForScreen(window, Showing(RainLikely)), "");

  barometer.Unplug();
  EXPECT_EQ(run.WaitForScreen(window, NoDevice), "");
  GuestDevice again(Cloudy.Report);
  ASSERT_TRUE(again.Ready());
  EXPECT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");
}

TEST_F(GuestProgram, FailedAndShortReadsChangeNothing) {
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  GuestDevice barometer(Clear.Report);
  ASSERT_TRUE(barometer.Ready());

  // Only failed reads since the plug: the blue plug and empty fields.
  for (const char* answer : {"error", "short"}) {
    barometer.Answer(answer);
    const PollsSeen polls{barometer};
    ASSERT_TRUE(polls.Wait(3)) << answer;
    EXPECT_EQ(run.ScreenNow(window, BluePlug), "") << answer;
  }
  barometer.AnswerWith(Clear.Report);
  ASSERT_EQ(run.WaitForScreen(window, Showing(Clear)), "");
  // After a good read: its values and picture stay.
  for (const char* answer : {"error", "short"}) {
    barometer.Answer(answer);
    const PollsSeen polls{barometer};
    ASSERT_TRUE(polls.Wait(3)) << answer;
    EXPECT_EQ(run.ScreenNow(window, Showing(Clear)), "") << answer;
  }
  barometer.AnswerWith(Cloudy.Report);
  EXPECT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");
}

TEST_F(GuestProgram, ReadThatTimesOutBlocksOnePollAndTheWindowComesBack) {
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  GuestDevice barometer(Cloudy.Report);
  ASSERT_TRUE(barometer.Ready());
  ASSERT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");

  barometer.Answer("never");
  const PollsSeen polls{barometer};
  ASSERT_TRUE(polls.Wait(1));
  const double asked = barometer.Requests().back();
  // Cover the window and uncover it: it is drawn again only once the event
  // loop gets to its X events between two blocked polls.
  const WindowPlace place = Session->Place(window);
  const Window cover = Session->MakeOtherWindow(place.X, place.Y, place.Width, place.Height);
  ASSERT_TRUE(WaitUntil([&] { return !run.ScreenNow(window, Showing(Cloudy)).empty(); }));
  XDestroyWindow(Session->X(), cover);
  XSync(Session->X(), False);
  const double uncovered = MonotonicSeconds();
  std::string mismatch;
  EXPECT_TRUE(WaitUntil([&] { return (mismatch = run.ScreenNow(window, Showing(Cloudy))).empty(); }, 40s)) << mismatch;
  const double repainted = MonotonicSeconds();
  NoteFigure("timed_out_read_repaint_seconds", repainted - asked);
  // The window is drawn again as soon as the poll in progress ends, not only
  // after the next one has waited out its read as well.
  const std::vector<double> asks = barometer.Requests();
  const auto next = std::find_if(asks.begin(), asks.end(), [&](double t) { return t > uncovered; });
  if (next != asks.end()) {
    EXPECT_LT(repainted, *next + 2.5) << "drawn only after another blocked poll";
  }

  // The timer goes on ticking, each poll waiting out its own read: the
  // kernel gives up on an unanswered report after 5 seconds.
  ASSERT_TRUE(polls.Wait(3));
  const std::vector<double> times = barometer.Requests();
  const double between = times[times.size() - 1] - times[times.size() - 2];
  NoteFigure("timed_out_poll_seconds", between);
  EXPECT_GT(between, 4.5);
  EXPECT_LT(between, 8.0);
  barometer.AnswerWith(RainLikely.Report);
  EXPECT_EQ(run.WaitForScreen(window, Showing(RainLikely)), "");
}

TEST_F(GuestProgram, OtherDevicesAheadAndTheFirstOfTwoBarometers) {
  GuestDevice others(Clear.Report, 0x046d, 0xc52b, 3);
  ASSERT_TRUE(others.Ready());
  GuestDevice first(PartlyCloudy.Report);
  ASSERT_TRUE(first.Ready());
  GuestDevice second(RainLikely.Report);
  ASSERT_TRUE(second.Ready());
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_EQ(run.WaitForScreen(window, Showing(PartlyCloudy)), "");
  const PollsSeen polls{first};
  ASSERT_TRUE(polls.Wait(2));
  EXPECT_EQ(run.ScreenNow(window, Showing(PartlyCloudy)), "");
  EXPECT_TRUE(second.Requests().empty());
  EXPECT_TRUE(others.Requests().empty());
  // With the first gone, the second is the barometer.
  first.Unplug();
  EXPECT_EQ(run.WaitForScreen(window, Showing(RainLikely)), "");
}

TEST_F(GuestProgram, ReplugBetweenTwoPollsShowsTheNewReadings) {
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  auto old = std::make_unique<GuestDevice>(Clear.Report);
  ASSERT_TRUE(old->Ready());
  ASSERT_EQ(run.WaitForScreen(window, Showing(Clear)), "");
  // Right after a poll, the new device comes, then the old one goes.
  const PollsSeen polls{*old};
  ASSERT_TRUE(polls.Wait(1));
  GuestDevice replugged(Cloudy.Report);
  ASSERT_TRUE(replugged.Ready());
  old->Unplug();
  const double gone = MonotonicSeconds();
  EXPECT_LT(gone - old->Requests().back(), 1.0) << "the replug took longer than a poll";
  // The old node is still held open, so the new one has another number.
  EXPECT_NE(replugged.Node(), old->Node());
  EXPECT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");
}

TEST_F(GuestProgram, UserWithoutAccessIsToldOnceAboutTheNodeAndWhy) {
  GuestDevice barometer(Clear.Report);
  ASSERT_TRUE(barometer.Ready());
  const std::string node = barometer.Node()[0];
  ASSERT_EQ(chmod(node.c_str(), 0600), 0);
  ASSERT_EQ(chown(node.c_str(), 0, 0), 0);
  ProgramRun run("65534");
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  // A device it cannot open is no device (user and group nobody).
  sleep(4);
  EXPECT_EQ(run.ScreenNow(window, NoDevice), "");
  EXPECT_TRUE(barometer.Requests().empty());
  // The package's rule tagged the node; without logind no one got it.
  const std::vector<std::string> lines = run.ErrorLines();
  ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
  EXPECT_EQ(lines[0], "usb-barometer: no permission to open the barometer at " + node +
                          ": udev gave it to the user logged in at this machine's seat, which nobody is not (owner "
                          "root, group root, mode 0600)");
}

// Rules for a test, in /etc/udev/rules.d while it runs.
class UdevRules {
 public:
  explicit UdevRules(std::vector<std::pair<std::string, std::string>> rules) : Rules(std::move(rules)) {
    for (const auto& [name, line] : Rules) std::ofstream("/etc/udev/rules.d/" + name) << line << "\n";
    Reload();
  }
  ~UdevRules() {
    for (const auto& rule : Rules) std::remove(("/etc/udev/rules.d/" + rule.first).c_str());
    Reload();
  }

 private:
  static void Reload() { EXPECT_EQ(std::system("udevadm control --reload-rules"), 0); }
  std::vector<std::pair<std::string, std::string>> Rules;
};

// udev slow to finish with the barometer, then the access logind would give
// the user at the seat (there is no logind in the guest).
const std::pair<std::string, std::string> SlowUdev = {
    "60-slow-barometer.rules",
    R"(SUBSYSTEM=="hidraw", ACTION=="add", KERNELS=="0003:2015:0802.*", PROGRAM="/bin/sleep 1")"};
const std::pair<std::string, std::string> SeatAccess = {
    "74-seat-access.rules",
    R"(SUBSYSTEM=="hidraw", ACTION=="add", TAG=="uaccess", RUN+="/usr/bin/setfacl -m u:nobody:rw $devnode")"};

TEST_F(GuestProgram, UsbUserWhoseAccessComesFromASlowUdevIsNotWarned) {
  const UdevRules rules({SlowUdev, SeatAccess});
  ProgramRun run("65534");
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  GuestDevice barometer = UsbBarometer(PartlyCloudy);
  ASSERT_TRUE(barometer.Ready());
  const double appeared = MonotonicSeconds();
  EXPECT_EQ(run.WaitForScreen(window, Showing(PartlyCloudy)), "");
  ASSERT_FALSE(barometer.Requests().empty());
  NoteFigure("usb_slow_udev_first_read_seconds", barometer.Requests().front() - appeared);
  EXPECT_TRUE(run.ErrorLines().empty()) << run.ErrorLines()[0];
  barometer.AnswerWith(Cloudy.Report);
  EXPECT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");
  barometer.Unplug();
  EXPECT_EQ(run.WaitForScreen(window, NoDevice), "");
  EXPECT_TRUE(run.ErrorLines().empty());
}

TEST_F(GuestProgram, UsbUserLeftWithoutAccessByASlowUdevIsToldWhyOnceUdevIsDone) {
  const UdevRules rules({SlowUdev});
  ProgramRun run("65534");
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  GuestDevice barometer = UsbBarometer(PartlyCloudy);
  ASSERT_TRUE(barometer.Ready());
  const double appeared = MonotonicSeconds();
  std::vector<std::string> lines;
  ASSERT_TRUE(WaitUntil([&] { return !(lines = run.ErrorLines()).empty(); }, 15s));
  const double told = MonotonicSeconds();
  NoteFigure("usb_told_without_access_seconds", told - appeared);
  // Not before udev has done its part: its rules sleep a second.
  EXPECT_GT(told - appeared, 1.0);
  EXPECT_NE(lines[0].find(barometer.Node()[0] + ": udev gave it to the user logged in at this machine's seat"),
            std::string::npos)
      << lines[0];
  sleep(3);
  EXPECT_EQ(run.ErrorLines().size(), 1u);
  EXPECT_EQ(run.ScreenNow(window, NoDevice), "");
  EXPECT_TRUE(barometer.Requests().empty());
}

TEST_F(GuestProgram, PlugAndUnplugKeepDescriptorsAndNodesFlat) {
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  constexpr int Cycles = 8;
  std::set<std::vector<std::string>> nodes;
  int firstCount = 0;
  for (int cycle = 0; cycle < Cycles; ++cycle) {
    const Reading& reading = cycle % 2 ? Cloudy : Clear;
    GuestDevice barometer(reading.Report);
    ASSERT_TRUE(barometer.Ready());
    nodes.insert(barometer.Node());
    ASSERT_EQ(run.WaitForScreen(window, Showing(reading)), "") << "cycle " << cycle;
    barometer.Unplug();
    ASSERT_EQ(run.WaitForScreen(window, NoDevice), "") << "cycle " << cycle;
    if (cycle == 0) firstCount = OpenDescriptors(run.Id());
  }
  EXPECT_EQ(OpenDescriptors(run.Id()), firstCount);
  // Every barometer got the same node: no dead handle keeps one taken.
  EXPECT_EQ(nodes.size(), 1u);
}

TEST_F(GuestProgram, UsbBarometerIsFoundAndFollowedUntilItsUnplug) {
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  GuestDevice barometer = UsbBarometer(Clear);
  ASSERT_TRUE(barometer.Ready());
  EXPECT_EQ(run.WaitForScreen(window, Showing(Clear)), "");
  barometer.AnswerWith(PartlyCloudy.Report);
  EXPECT_EQ(run.WaitForScreen(window, Showing(PartlyCloudy)), "");
  barometer.AnswerWith(RainLikely.Report);
  EXPECT_EQ(run.WaitForScreen(window, Showing(RainLikely)), "");
  barometer.Unplug();
  EXPECT_EQ(run.WaitForScreen(window, NoDevice), "");
}

TEST_F(GuestProgram, UsbReadsThatFailKeepTheWindowAndItStillCloses) {
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  GuestDevice barometer = UsbBarometer(Clear);
  ASSERT_TRUE(barometer.Ready());
  // Stalled, 4 bytes, none: the blue plug until a read succeeds, then its values.
  for (const bool readBefore : {false, true}) {
    const WindowShows shown = readBefore ? Showing(Clear) : BluePlug;
    if (readBefore) {
      barometer.AnswerWith(Clear.Report);
      ASSERT_EQ(run.WaitForScreen(window, shown), "");
    }
    for (const char* answer : {"stall", "short", "empty"}) {
      barometer.Answer(answer);
      const PollsSeen polls{barometer};
      ASSERT_TRUE(polls.Wait(3)) << answer;
      EXPECT_EQ(run.ScreenNow(window, shown), "") << answer;
    }
  }
  // Three seconds late is within the kernel's five: the read succeeds.
  barometer.Answer(std::string("late ") + std::string(Cloudy.Report).substr(3));
  const PollsSeen late{barometer};
  ASSERT_TRUE(late.Wait(1));
  const double asked = barometer.Requests().back();
  ASSERT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");
  NoteFigure("usb_late_read_shown_seconds", MonotonicSeconds() - asked);
  EXPECT_GT(MonotonicSeconds() - asked, 2.9);

  // Never answered: the values stay, and a close request asked for during
  // the read is served once the kernel gives up on it.
  barometer.Answer("never");
  const PollsSeen never{barometer};
  ASSERT_TRUE(never.Wait(2));
  EXPECT_EQ(run.ScreenNow(window, Showing(Cloudy)), "");
  ASSERT_TRUE(never.Wait(3));
  const double hanging = barometer.Requests().back();
  Session->SendCloseRequest(window);
  const double asked_to_close = MonotonicSeconds();
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(run.Id(), &status, WNOHANG) == run.Id(); }, 15s));
  const double closed = MonotonicSeconds();
  NoteFigure("usb_close_during_hanging_read_seconds", closed - asked_to_close);
  EXPECT_LT(closed - hanging, 5.25 + 1.0) << "closed only after the next hanging read";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(GuestProgram, UsbUnplugEndsAHangingRead) {
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  GuestDevice barometer = UsbBarometer(RainLikely);
  ASSERT_TRUE(barometer.Ready());
  ASSERT_EQ(run.WaitForScreen(window, Showing(RainLikely)), "");
  barometer.Answer("never");
  const PollsSeen polls{barometer};
  ASSERT_TRUE(polls.Wait(1));
  const double asked = barometer.Requests().back();
  barometer.Unplug();
  ASSERT_EQ(run.WaitForScreen(window, NoDevice), "");
  const double grey = MonotonicSeconds();
  NoteFigure("usb_unplug_during_hanging_read_grey_seconds", grey - asked);
  // Not the kernel's five seconds and a poll: the read ends with the unplug.
  EXPECT_LT(grey - asked, 4.0);
}

TEST_F(GuestProgram, UsbReplugBetweenTwoPollsShowsTheNewReadings) {
  ProgramRun run;
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  GuestDevice barometer = UsbBarometer(Clear);
  ASSERT_TRUE(barometer.Ready());
  ASSERT_EQ(run.WaitForScreen(window, Showing(Clear)), "");
  const std::vector<std::string> before = barometer.Node();
  const PollsSeen polls{barometer};
  ASSERT_TRUE(polls.Wait(1));
  barometer.AnswerWith(Cloudy.Report);
  // The cable out and in again right after a poll.
  const std::string node = barometer.Replug();
  ASSERT_NE(node, "");
  NoteFigure("usb_replug_seconds", MonotonicSeconds() - barometer.Requests().back());
  EXPECT_LT(MonotonicSeconds() - barometer.Requests().back(), 1.0) << "the replug took longer than a poll";
  // The old node is still held open, so the new one has another number.
  EXPECT_NE(std::vector<std::string>{node}, before);
  EXPECT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");
}

}  // namespace
