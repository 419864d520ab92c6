#include "tests/guest/guest_device.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

int Made = 0;

// The 8 data bytes of a 9-byte report text: the report number is the device's own.
std::string DataBytes(const char* report) { return std::string(report).substr(3); }

// Reaps the child within that many seconds, or gives up.
bool WaitForExit(pid_t pid, double seconds) {
  const double limit = MonotonicSeconds() + seconds;
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (MonotonicSeconds() > limit) return false;
    usleep(5000);
  }
  return true;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::string ProcessState(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string state;
  for (const std::string& line : ReadLines(proc + "/status")) {
    if (line.rfind("State:", 0) == 0) state = line;
  }
  std::string text = std::to_string(pid) + " " + (state.empty() ? "gone" : state) + ", waiting in " +
                     FirstLine(proc + "/wchan") + "\n";
  for (const std::string& line : ReadLines(proc + "/stack")) text += "  " + line + "\n";
  return text;
}

double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  std::ofstream(temporary) << text;
  fs::rename(temporary, path);
}

int OpenDescriptors(pid_t pid) {
  std::error_code error;
  int count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
       it.increment(error))
    ++count;
  return count;
}

std::vector<std::string> HidrawNodes() {
  std::vector<std::string> nodes;
  std::error_code error;
  for (fs::directory_iterator it("/sys/class/hidraw", error), end; !error && it != end; it.increment(error))
    nodes.push_back(it->path().filename().string());
  return nodes;
}

std::string UsbHidrawNode() {
  std::error_code error;
  for (fs::directory_iterator it("/sys/class/hidraw", error), end; !error && it != end; it.increment(error)) {
    const fs::path target = fs::read_symlink(it->path(), error);
    if (!error && target.string().find("/dummy_hcd") != std::string::npos)
      return "/dev/" + it->path().filename().string();
  }
  return "";
}

GuestDevice::GuestDevice(const char* report, unsigned vendor, unsigned product, int count, GuestBus bus) : Bus(bus) {
  Folder = "/tmp/guest-device-" + std::to_string(getpid()) + "-" + std::to_string(++Made);
  fs::remove_all(Folder);
  fs::create_directories(Folder);
  AnswerWith(report);
  int out[2];
  if (pipe(out) != 0) return;
  char hex[2][8];
  std::snprintf(hex[0], sizeof hex[0], "%04x", vendor);
  std::snprintf(hex[1], sizeof hex[1], "%04x", product);
  const std::string n = std::to_string(count), control = Folder + "/control", log = Folder + "/log";
  Pid = fork();
  if (Pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (bus == GuestBus::Usb)
      execl(USB_GADGET_DEVICE_PROGRAM, USB_GADGET_DEVICE_PROGRAM, "--vendor", hex[0], "--product", hex[1], "--control",
            control.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
    else
      execl(UHID_DEVICE_PROGRAM, UHID_DEVICE_PROGRAM, "--vendor", hex[0], "--product", hex[1], "--count", n.c_str(),
            "--control", control.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // The device gives up after 20 s without its node; a device that hangs
  // before it can say so must not hang the test.
  std::string text;
  const double limit = MonotonicSeconds() + 30;
  for (double left; std::count(text.begin(), text.end(), '\n') < count && (left = limit - MonotonicSeconds()) > 0;) {
    pollfd ready = {out[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char chunk[256];
    const ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(out[0]);
  std::istringstream lines(text);
  for (std::string node; static_cast<int>(Nodes.size()) < count && std::getline(lines, node);) Nodes.push_back(node);
  if (static_cast<int>(Nodes.size()) != count) {
    Nodes.clear();
    Problem = "no node within 30 s; device process " + ProcessState(Pid);
  }
}

GuestDevice::~GuestDevice() {
  Unplug();
  std::error_code ignored;
  fs::remove_all(Folder, ignored);
}

void GuestDevice::Answer(const std::string& control) const { WriteFile(Folder + "/control", control + "\n"); }

void GuestDevice::AnswerWith(const char* report) const { Answer("ok " + DataBytes(report)); }

std::vector<double> GuestDevice::Requests() const {
  std::vector<double> times;
  for (const std::string& line : ReadLines(Folder + "/log")) {
    std::istringstream in(line);
    std::string word;
    double t = 0;
    if (in >> word >> t && word == "get") times.push_back(t);
  }
  return times;
}

bool GuestDevice::WaitForRequests(std::size_t count, int seconds) const {
  const double limit = MonotonicSeconds() + seconds;
  while (Requests().size() < count) {
    if (MonotonicSeconds() > limit) return false;
    usleep(20000);
  }
  return true;
}

std::string GuestDevice::Replug() {
  if (Bus != GuestBus::Usb || Nodes.empty()) return "";
  // .../dummy_hcd.0/usbN/N-1/...: the port is port 1 of root hub N.
  std::error_code error;
  const std::string target = fs::read_symlink("/sys/class/hidraw/" + fs::path(Nodes[0]).filename().string(), error);
  const std::size_t at = target.find("/usb", target.find("/dummy_hcd"));
  if (error || at == std::string::npos) return "";
  const std::string hub = target.substr(at + 1, target.find('/', at + 1) - at - 1);
  const std::string port = "/sys/bus/usb/devices/" + hub + "/" + hub.substr(3) + "-0:1.0/" + hub + "-port1/disable";
  std::ofstream(port) << "1" << std::flush;
  const double limit = MonotonicSeconds() + 10;
  while (!UsbHidrawNode().empty() && MonotonicSeconds() < limit) usleep(2000);
  std::ofstream(port) << "0" << std::flush;
  std::string node;
  while ((node = UsbHidrawNode()).empty() && MonotonicSeconds() < limit) usleep(2000);
  if (!node.empty()) Nodes = {node};
  return node;
}

bool GuestDevice::Unplug() {
  if (Pid <= 0) return true;
  kill(Pid, SIGTERM);
  // A USB device ends once its node is gone, which takes a fraction of a second.
  if (WaitForExit(Pid, 20)) {
    Pid = -1;
    return true;
  }
  Problem = "did not end within 20 s of SIGTERM; device process " + ProcessState(Pid);
  kill(Pid, SIGKILL);
  WaitForExit(Pid, 5);  // left behind if even that does not end it (stuck in the kernel)
  Pid = -1;
  return false;
}
