#pragma once
// Devices for the tests that run inside the guest: each GuestDevice is one
// uhid_device process (any number of devices at once) or one
// usb_gadget_device process (a single USB device on dummy_hcd), with its
// control file and request log.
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

// How a device reaches hidraw: uhid, or usbcore and usbhid.
enum class GuestBus { Uhid, Usb };

class GuestDevice {
 public:
  // A barometer answering with the 8 data bytes after the report number of
  // the 9-byte report text ("00 eb 00 ..."); or, with vendor and product
  // given, another device. Waits until its nodes exist.
  explicit GuestDevice(const char* report, unsigned vendor = 0x2015, unsigned product = 0x0802, int count = 1,
                       GuestBus bus = GuestBus::Uhid);
  ~GuestDevice();
  GuestDevice(const GuestDevice&) = delete;
  GuestDevice& operator=(const GuestDevice&) = delete;

  bool Ready() const { return !Nodes.empty(); }
  const std::vector<std::string>& Node() const { return Nodes; }
  // Taken up at the next request: "ok DATA", "short" or "never", and for
  // uhid "error", for USB "stall", "empty" and "late DATA".
  void Answer(const std::string& control) const;
  void AnswerWith(const char* report) const;
  // The feature requests it has had, as seconds on the monotonic clock.
  std::vector<double> Requests() const;
  // Waits until it has had at least that many requests.
  bool WaitForRequests(std::size_t count, int seconds = 15) const;
  // Takes the devices away and waits for the process to end (for USB, for
  // the node to go); false, with Problem told, when it did not end in time.
  bool Unplug();
  // What went wrong in the constructor or Unplug, with the device process's
  // state; "" when nothing did.
  const std::string& Failure() const { return Problem; }
  // USB only: the root hub's port off and on again, as a cable pulled and
  // put back; the device keeps its answers. The new node, or "" when none came.
  std::string Replug();

 private:
  pid_t Pid = -1;
  GuestBus Bus = GuestBus::Uhid;
  std::string Folder;
  std::vector<std::string> Nodes;
  std::string Problem;
};

double MonotonicSeconds();
// A process's state and where in the kernel it waits, for a failure message.
std::string ProcessState(pid_t pid);
// The hidraw node the kernel has for the USB device now, "" for none.
std::string UsbHidrawNode();
