#include "tests/guest/guest_device.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

int Made = 0;

// The 8 data bytes of a 9-byte report text: the report number is the device's own.
std::string DataBytes(const char* report) { return std::string(report).substr(3); }

}  // namespace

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
      execl(USB_GADGET_DEVICE_PROGRAM, USB_GADGET_DEVICE_PROGRAM, "--vendor", hex[0], "--product", hex[1],
            "--control", control.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
    else
      execl(UHID_DEVICE_PROGRAM, UHID_DEVICE_PROGRAM, "--vendor", hex[0], "--product", hex[1], "--count",
            n.c_str(), "--control", control.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[128];
  for (int i = 0; i < count && lines && std::fgets(line, sizeof line, lines); ++i) {
    std::string node = line;
    if (!node.empty() && node.back() == '\n') node.pop_back();
    Nodes.push_back(node);
  }
  if (lines) std::fclose(lines);
  if (static_cast<int>(Nodes.size()) != count) Nodes.clear();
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

void GuestDevice::Unplug() {
  if (Pid <= 0) return;
  kill(Pid, SIGTERM);
  waitpid(Pid, nullptr, 0);
  Pid = -1;
}
