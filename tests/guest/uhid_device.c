/* HID devices made through /dev/uhid, which the kernel, hidraw and hidapi
 * treat as real ones. By default one barometer: vendor 0x2015, product
 * 0x0802, bus USB, one unnumbered 8-byte feature report.
 *
 *   uhid_device [--vendor HEX] [--product HEX] [--count N]
 *               [--report "8 hex bytes"] [--mode ok|error|short|never]
 *               [--control FILE] [--log FILE]
 *
 * The answer to each GET_REPORT is decided afresh: from FILE when given
 * ("ok HH HH HH HH HH HH HH HH", "error", "short" or "never"), else from
 * --mode and --report. "ok" answers as usbhid does for a device without
 * report numbers: 9 bytes, the 0 first. "short" gives the 0 and three data
 * bytes, "error" EIO, "never" nothing, so the kernel times the read out.
 * --log appends one line per GET_REPORT ("get SECONDS" on the monotonic
 * clock). Once every device's hidraw node exists, their paths are printed,
 * one a line. SIGTERM or SIGINT destroys the devices and ends the program. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "test_barometer.h"

#define MAX_DEVICES 64

enum Mode { ModeOk, ModeError, ModeShort, ModeNever };

static int ParseMode(const char* word, enum Mode* mode) {
  if (strcmp(word, "ok") == 0) *mode = ModeOk;
  else if (strcmp(word, "error") == 0) *mode = ModeError;
  else if (strcmp(word, "short") == 0) *mode = ModeShort;
  else if (strcmp(word, "never") == 0) *mode = ModeNever;
  else return 0;
  return 1;
}

/* The control file, read on every request so a test can change it while we run. */
static void ReadControl(const char* path, enum Mode* mode, unsigned char* data) {
  FILE* file = fopen(path, "r");
  if (!file) return;
  char line[256] = "";
  if (fgets(line, sizeof line, file)) {
    char word[16] = "";
    int used = 0;
    if (sscanf(line, "%15s%n", word, &used) == 1 && ParseMode(word, mode) && *mode == ModeOk)
      ParseBytes(line + used, data);
  }
  fclose(file);
}

static int Send(int fd, const struct uhid_event* event) {
  return write(fd, event, sizeof *event) == (ssize_t)sizeof *event;
}

static int Create(int fd, unsigned vendor, unsigned product, int number) {
  struct uhid_event event;
  memset(&event, 0, sizeof event);
  event.type = UHID_CREATE2;
  snprintf((char*)event.u.create2.name, sizeof event.u.create2.name, "uhid %04x:%04x", vendor, product);
  snprintf((char*)event.u.create2.phys, sizeof event.u.create2.phys, "uhid-device-%d", getpid());
  snprintf((char*)event.u.create2.uniq, sizeof event.u.create2.uniq, "uhid-%d-%d", getpid(), number);
  event.u.create2.rd_size = sizeof BarometerDescriptor;
  event.u.create2.bus = BUS_USB;
  event.u.create2.vendor = vendor;
  event.u.create2.product = product;
  event.u.create2.version = 0x0100;
  memcpy(event.u.create2.rd_data, BarometerDescriptor, sizeof BarometerDescriptor);
  return Send(fd, &event);
}

/* The hidraw node of the device with the given uniq string, or 0 while it has none. */
static int FindNode(const char* uniq, char* node, size_t size) {
  DIR* dir = opendir("/sys/class/hidraw");
  if (!dir) return 0;
  char wanted[128];
  snprintf(wanted, sizeof wanted, "HID_UNIQ=%s\n", uniq);
  int found = 0;
  for (struct dirent* entry; !found && (entry = readdir(dir));) {
    if (entry->d_name[0] == '.') continue;
    char path[320], text[2048];
    snprintf(path, sizeof path, "/sys/class/hidraw/%s/device/uevent", entry->d_name);
    FILE* file = fopen(path, "r");
    if (!file) continue;
    const size_t got = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[got] = 0;
    if (strstr(text, wanted)) {
      snprintf(node, size, "/dev/%.32s", entry->d_name);
      found = 1;
    }
  }
  closedir(dir);
  return found;
}

int main(int argc, char** argv) {
  unsigned vendor = 0x2015, product = 0x0802;
  int count = 1;
  enum Mode mode = ModeOk;
  unsigned char data[DATA_BYTES] = {0xeb, 0x00, 0x58, 0x92, 0x01, 0x00, 0x00, 0x00};
  const char* control = NULL;
  const char* logPath = NULL;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* option = argv[i];
    const char* value = argv[i + 1];
    int good = 1;
    if (strcmp(option, "--vendor") == 0) vendor = (unsigned)strtoul(value, NULL, 16);
    else if (strcmp(option, "--product") == 0) product = (unsigned)strtoul(value, NULL, 16);
    else if (strcmp(option, "--count") == 0) count = atoi(value);
    else if (strcmp(option, "--report") == 0) good = ParseBytes(value, data);
    else if (strcmp(option, "--mode") == 0) good = ParseMode(value, &mode);
    else if (strcmp(option, "--control") == 0) control = value;
    else if (strcmp(option, "--log") == 0) logPath = value;
    else good = 0;
    if (!good) {
      fprintf(stderr, "uhid_device: bad option %s %s\n", option, value);
      return 2;
    }
  }
  if (argc % 2 == 0 || count < 1 || count > MAX_DEVICES) {
    fprintf(stderr,
            "usage: uhid_device [--vendor HEX] [--product HEX] [--count N] [--report BYTES]\n"
            "       [--mode ok|error|short|never] [--control FILE] [--log FILE]\n");
    return 2;
  }

  CatchStopSignals();

  struct pollfd fds[MAX_DEVICES];
  for (int n = 0; n < count; ++n) {
    fds[n].fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    fds[n].events = POLLIN;
    if (fds[n].fd < 0 || !Create(fds[n].fd, vendor, product, n)) {
      fprintf(stderr, "uhid_device: cannot create a device: %s\n", strerror(errno));
      return 1;
    }
  }
  for (int n = 0; n < count; ++n) {
    char uniq[64], node[64];
    snprintf(uniq, sizeof uniq, "uhid-%d-%d", getpid(), n);
    const double limit = Now() + 20;
    while (!FindNode(uniq, node, sizeof node)) {
      if (Now() > limit || Stop) {
        fprintf(stderr, "uhid_device: no hidraw node appeared\n");
        return 1;
      }
      usleep(2000);
    }
    printf("%s\n", node);
  }
  fflush(stdout);

  sigset_t waiting;
  HoldStopSignals(&waiting);
  while (!Stop) {
    if (ppoll(fds, (nfds_t)count, NULL, &waiting) < 0) continue;
    for (int n = 0; n < count; ++n) {
      if (!(fds[n].revents & POLLIN)) continue;
      struct uhid_event event;
      if (read(fds[n].fd, &event, sizeof event) <= 0 || event.type != UHID_GET_REPORT) continue;
      LogRequest(logPath);
      enum Mode now = mode;
      unsigned char bytes[DATA_BYTES];
      memcpy(bytes, data, sizeof bytes);
      if (control) ReadControl(control, &now, bytes);
      if (now == ModeNever) continue;
      struct uhid_event reply;
      memset(&reply, 0, sizeof reply);
      reply.type = UHID_GET_REPORT_REPLY;
      reply.u.get_report_reply.id = event.u.get_report.id;
      if (now == ModeError) {
        reply.u.get_report_reply.err = EIO;
      } else {
        /* The report number first, as usbhid delivers an unnumbered report. */
        reply.u.get_report_reply.data[0] = 0;
        memcpy(reply.u.get_report_reply.data + 1, bytes, DATA_BYTES);
        reply.u.get_report_reply.size = now == ModeShort ? 4 : 1 + DATA_BYTES;
      }
      Send(fds[n].fd, &reply);
    }
  }

  for (int n = 0; n < count; ++n) {
    struct uhid_event event;
    memset(&event, 0, sizeof event);
    event.type = UHID_DESTROY;
    Send(fds[n].fd, &event);
    close(fds[n].fd);
  }
  return 0;
}
