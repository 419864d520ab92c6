#pragma once
// uhid devices for the tests that run inside the guest: each GuestDevice is
// one uhid_device process with its control file and request log.
#include <sys/types.h>

#include <string>
#include <vector>

// A file's lines.
std::vector<std::string> ReadLines(const std::string& path);
// Writes the whole file at once (by renaming), so a reader never sees half of it.
void WriteFile(const std::string& path, const std::string& text);
// The number of open descriptors of a process.
int OpenDescriptors(pid_t pid);
// The hidraw nodes the kernel has now.
std::vector<std::string> HidrawNodes();

class GuestDevice {
 public:
  // A barometer answering with the 8 data bytes after the report number of
  // the 9-byte report text ("00 eb 00 ..."); or, with vendor and product
  // given, another device. Waits until its nodes exist.
  explicit GuestDevice(const char* report, unsigned vendor = 0x2015, unsigned product = 0x0802, int count = 1);
  ~GuestDevice();
  GuestDevice(const GuestDevice&) = delete;
  GuestDevice& operator=(const GuestDevice&) = delete;

  bool Ready() const { return !Nodes.empty(); }
  const std::vector<std::string>& Node() const { return Nodes; }
  // "ok REPORT", "error", "short" or "never", taken up at the next request.
  void Answer(const std::string& control) const;
  void AnswerWith(const char* report) const;
  // The feature requests it has had, as seconds on the monotonic clock.
  std::vector<double> Requests() const;
  // Waits until it has had at least that many requests.
  bool WaitForRequests(std::size_t count, int seconds = 15) const;
  // Takes the devices away (UHID_DESTROY) and waits for the process to end.
  void Unplug();

 private:
  pid_t Pid = -1;
  std::string Folder;
  std::vector<std::string> Nodes;
};

double MonotonicSeconds();
