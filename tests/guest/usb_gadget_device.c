/* The firmware of a test barometer on a real USB path: a gadget on the
 * emulated controller dummy_hcd, driven through gadgetfs. The kernel's own
 * host side (usbcore, usbhid, hidraw) sees an ordinary full-speed USB HID
 * device: vendor 0x2015, product 0x0802 by default, one interface with an
 * interrupt IN endpoint and one unnumbered 8-byte feature report.
 *
 *   usb_gadget_device [--vendor HEX] [--product HEX] [--report "8 hex bytes"]
 *                     [--mode ok|stall|short|empty|late|never]
 *                     [--control FILE] [--log FILE] [--gadget DIR]
 *
 * Each GET_REPORT is answered as decided at that moment: from FILE when
 * given (a line "ok|late HH HH HH HH HH HH HH HH", or "stall", "short",
 * "empty", "never"), else from --mode and --report. "ok" sends the 8 bytes,
 * "short" the first 4, "empty" none, "stall" stalls the request, "late"
 * sends the 8 bytes after 3 seconds and "never" leaves the request
 * unanswered, for the host to time it out. --log appends "get SECONDS" (on
 * the monotonic clock) for each GET_REPORT. Once the hidraw node exists its
 * path is printed. SIGTERM or SIGINT unplugs the device; the program ends
 * once the node is gone. Only one gadget can be bound at a time. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/gadgetfs.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "test_barometer.h"

#define LATE_SECONDS 3.0

/* The HID class descriptor that follows the interface descriptor. */
/* clang-format off */
static const unsigned char HidDescriptor[9] = {
    9, 0x21, 0x11, 0x01, /* HID 1.11 */
    0, 1, 0x22, sizeof BarometerDescriptor, 0,
};
/* clang-format on */

#define CONFIG_LENGTH (USB_DT_CONFIG_SIZE + USB_DT_INTERFACE_SIZE + sizeof HidDescriptor + USB_DT_ENDPOINT_SIZE)

/* usbhid wants an interrupt IN endpoint even though we never send input. */
static const struct usb_endpoint_descriptor InterruptIn = {
    .bLength = USB_DT_ENDPOINT_SIZE,
    .bDescriptorType = USB_DT_ENDPOINT,
    .bEndpointAddress = USB_DIR_IN | 1,
    .bmAttributes = USB_ENDPOINT_XFER_INT,
    .wMaxPacketSize = 8,
    .bInterval = 10,
};

enum Mode { ModeOk, ModeStall, ModeShort, ModeEmpty, ModeLate, ModeNever };

static int ParseMode(const char* word, enum Mode* mode) {
  static const char* const Names[] = {"ok", "stall", "short", "empty", "late", "never"};
  for (int m = ModeOk; m <= ModeNever; ++m) {
    if (strcmp(word, Names[m]) == 0) {
      *mode = (enum Mode)m;
      return 1;
    }
  }
  return 0;
}

/* The control file, read at every request so a test can change it while we run. */
static void ReadControl(const char* path, enum Mode* mode, unsigned char* data) {
  FILE* file = fopen(path, "r");
  if (!file) return;
  char line[256] = "";
  if (fgets(line, sizeof line, file)) {
    char word[16] = "";
    int used = 0;
    if (sscanf(line, "%15s%n", word, &used) == 1 && ParseMode(word, mode) && (*mode == ModeOk || *mode == ModeLate))
      ParseBytes(line + used, data);
  }
  fclose(file);
}

static void PutLe16(unsigned char* at, unsigned value) {
  at[0] = (unsigned char)(value & 0xFF);
  at[1] = (unsigned char)(value >> 8);
}

/* What gadgetfs takes on ep0 before it binds: tag 0, the full-speed
 * configuration with everything under it, the device descriptor. */
static size_t DeviceSetup(unsigned char* out, unsigned vendor, unsigned product) {
  unsigned char* at = out;
  memset(at, 0, 4);
  at += 4;
  const unsigned char config[USB_DT_CONFIG_SIZE] = {USB_DT_CONFIG_SIZE,
                                                    USB_DT_CONFIG,
                                                    CONFIG_LENGTH,
                                                    0,
                                                    1 /* interfaces */,
                                                    1 /* its value */,
                                                    0,
                                                    0x80,
                                                    50 /* 100 mA */};
  memcpy(at, config, sizeof config);
  at += sizeof config;
  const unsigned char interface[USB_DT_INTERFACE_SIZE] = {
      USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 1 /* endpoint */, USB_CLASS_HID, 0, 0, 0};
  memcpy(at, interface, sizeof interface);
  at += sizeof interface;
  memcpy(at, HidDescriptor, sizeof HidDescriptor);
  at += sizeof HidDescriptor;
  memcpy(at, &InterruptIn, USB_DT_ENDPOINT_SIZE);
  at += USB_DT_ENDPOINT_SIZE;
  unsigned char device[USB_DT_DEVICE_SIZE] = {USB_DT_DEVICE_SIZE, USB_DT_DEVICE, 0x00, 0x02, 0, 0, 0, 64};
  PutLe16(device + 8, vendor);
  PutLe16(device + 10, product);
  PutLe16(device + 12, 0x0100);
  device[14] = 1; /* manufacturer string */
  device[15] = 2; /* product string */
  device[16] = 0; /* no serial number */
  device[17] = 1; /* configurations */
  memcpy(at, device, sizeof device);
  at += sizeof device;
  return (size_t)(at - out);
}

/* A string descriptor in UTF-16LE from ASCII; index 0 lists US English. */
static size_t StringDescriptor(unsigned index, unsigned char* out) {
  static const char* const Strings[] = {NULL, "Test stand", "USB barometer stand"};
  if (index == 0) {
    const unsigned char languages[] = {4, USB_DT_STRING, 0x09, 0x04};
    memcpy(out, languages, sizeof languages);
    return sizeof languages;
  }
  if (index >= sizeof Strings / sizeof Strings[0]) return 0;
  const size_t n = strlen(Strings[index]);
  out[0] = (unsigned char)(2 + 2 * n);
  out[1] = USB_DT_STRING;
  for (size_t i = 0; i < n; ++i) {
    out[2 + 2 * i] = (unsigned char)Strings[index][i];
    out[3 + 2 * i] = 0;
  }
  return 2 + 2 * n;
}

/* The hidraw node under dummy_hcd, written into node; 0 while there is none. */
static int FindNode(char* node, size_t size) {
  DIR* dir = opendir("/sys/class/hidraw");
  if (!dir) return 0;
  int found = 0;
  for (struct dirent* entry; !found && (entry = readdir(dir));) {
    if (entry->d_name[0] == '.') continue;
    char link[320], target[1024];
    snprintf(link, sizeof link, "/sys/class/hidraw/%s", entry->d_name);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (strstr(target, "/dummy_hcd")) {
      snprintf(node, size, "/dev/%.32s", entry->d_name);
      found = access(node, F_OK) == 0; /* devtmpfs makes it just after sysfs */
    }
  }
  closedir(dir);
  return found;
}

/* The controller's ep0 file: the one entry of the gadgetfs folder not named ep*. */
static int OpenEp0(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  char path[512] = "";
  for (struct dirent* entry; (entry = readdir(dir));) {
    if (entry->d_name[0] == '.' || strncmp(entry->d_name, "ep", 2) == 0) continue;
    snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    break;
  }
  closedir(dir);
  return path[0] ? open(path, O_RDWR | O_CLOEXEC) : -1;
}

/* The controller's interrupt IN endpoint file, enabled with our descriptor. */
static int EnableInterruptEndpoint(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  char path[512] = "";
  for (struct dirent* entry; (entry = readdir(dir));) {
    if (strncmp(entry->d_name, "ep", 2) == 0 && strstr(entry->d_name, "in-int")) {
      snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
      break;
    }
  }
  closedir(dir);
  if (!path[0]) return -1;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char config[4 + USB_DT_ENDPOINT_SIZE] = {1, 0, 0, 0}; /* tag 1, full speed only */
  memcpy(config + 4, &InterruptIn, USB_DT_ENDPOINT_SIZE);
  if (write(fd, config, sizeof config) != (ssize_t)sizeof config) {
    close(fd);
    return -1;
  }
  return fd;
}

static void Stall(int ep0, const struct usb_ctrlrequest* setup) {
  char ignored;
  if (setup->bRequestType & USB_DIR_IN) {
    if (read(ep0, &ignored, 0) < 0) { /* EL2HLT: stalled, as asked */
    }
  } else if (write(ep0, &ignored, 0) < 0) { /* the same */
  }
}

static void Answer(int ep0, const void* data, size_t length, unsigned wLength) {
  if (write(ep0, data, length < wLength ? length : wLength) < 0) { /* the host gave up */
  }
}

static void Acknowledge(int ep0) {
  char ignored;
  if (read(ep0, &ignored, 0) < 0) { /* the host gave up */
  }
}

struct Device {
  int Ep0;
  int Interrupt;
  const char* Folder;
  enum Mode Mode;
  unsigned char Data[DATA_BYTES];
  const char* Control;
  const char* Log;
  /* A GET_REPORT not answered yet ("late", "never"). */
  int Holding;
  struct usb_ctrlrequest Held;
  /* An answer held back ("late"), sent once it is due. */
  int Pending;
  double Due;
  unsigned char PendingData[DATA_BYTES];
  unsigned PendingLength;
};

static void GetReport(struct Device* d, const struct usb_ctrlrequest* setup) {
  LogRequest(d->Log);
  enum Mode mode = d->Mode;
  unsigned char bytes[DATA_BYTES];
  memcpy(bytes, d->Data, sizeof bytes);
  if (d->Control) ReadControl(d->Control, &mode, bytes);
  const unsigned wLength = setup->wLength;
  d->Holding = mode == ModeLate || mode == ModeNever;
  d->Held = *setup;
  switch (mode) {
    case ModeOk: Answer(d->Ep0, bytes, DATA_BYTES, wLength); break;
    case ModeShort: Answer(d->Ep0, bytes, 4, wLength); break;
    case ModeEmpty: Answer(d->Ep0, bytes, 0, wLength); break;
    case ModeStall: Stall(d->Ep0, setup); break;
    case ModeLate:
      d->Pending = 1;
      d->Due = Now() + LATE_SECONDS;
      memcpy(d->PendingData, bytes, sizeof bytes);
      d->PendingLength = wLength < DATA_BYTES ? wLength : DATA_BYTES;
      break;
    case ModeNever: break;
  }
}

static void Setup(struct Device* d, const struct usb_ctrlrequest* setup) {
  /* A new request means the host is done with any earlier one. */
  d->Pending = 0;
  d->Holding = 0;
  const unsigned value = setup->wValue, wLength = setup->wLength;
  const unsigned type = setup->bRequestType & USB_TYPE_MASK;
  unsigned char buffer[256];
  if (type == USB_TYPE_STANDARD && setup->bRequest == USB_REQ_GET_DESCRIPTOR) {
    const unsigned kind = value >> 8;
    if (kind == USB_DT_STRING) {
      const size_t n = StringDescriptor(value & 0xFF, buffer);
      if (n) Answer(d->Ep0, buffer, n, wLength);
      else Stall(d->Ep0, setup);
    } else if (kind == 0x22) { /* the HID report descriptor */
      Answer(d->Ep0, BarometerDescriptor, sizeof BarometerDescriptor, wLength);
    } else if (kind == 0x21) { /* the HID descriptor */
      Answer(d->Ep0, HidDescriptor, sizeof HidDescriptor, wLength);
    } else {
      Stall(d->Ep0, setup);
    }
  } else if (type == USB_TYPE_STANDARD && setup->bRequest == USB_REQ_SET_CONFIGURATION) {
    /* Endpoints go with the configuration; gadgetfs lets no one stall this. */
    if (d->Interrupt >= 0) close(d->Interrupt);
    d->Interrupt = (value & 0xFF) ? EnableInterruptEndpoint(d->Folder) : -1;
    Acknowledge(d->Ep0);
  } else if (type == USB_TYPE_STANDARD && setup->bRequest == USB_REQ_SET_INTERFACE) {
    Acknowledge(d->Ep0);
  } else if (type == USB_TYPE_STANDARD && setup->bRequest == USB_REQ_GET_INTERFACE) {
    buffer[0] = 0;
    Answer(d->Ep0, buffer, 1, wLength);
  } else if (type == USB_TYPE_CLASS && setup->bRequest == 0x0A) { /* SET_IDLE */
    Acknowledge(d->Ep0);
  } else if (type == USB_TYPE_CLASS && setup->bRequest == 0x01 && (value >> 8) == 3) { /* GET_REPORT, feature */
    GetReport(d, setup);
  } else {
    Stall(d->Ep0, setup);
  }
}

int main(int argc, char** argv) {
  unsigned vendor = 0x2015, product = 0x0802;
  struct Device d = {.Ep0 = -1,
                     .Interrupt = -1,
                     .Folder = "/dev/gadget",
                     .Mode = ModeOk,
                     .Data = {0xeb, 0x00, 0x58, 0x92, 0x01, 0x00, 0x00, 0x00}};
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* option = argv[i];
    const char* value = argv[i + 1];
    int good = 1;
    if (strcmp(option, "--vendor") == 0) vendor = (unsigned)strtoul(value, NULL, 16);
    else if (strcmp(option, "--product") == 0) product = (unsigned)strtoul(value, NULL, 16);
    else if (strcmp(option, "--report") == 0) good = ParseBytes(value, d.Data);
    else if (strcmp(option, "--mode") == 0) good = ParseMode(value, &d.Mode);
    else if (strcmp(option, "--control") == 0) d.Control = value;
    else if (strcmp(option, "--log") == 0) d.Log = value;
    else if (strcmp(option, "--gadget") == 0) d.Folder = value;
    else good = 0;
    if (!good) {
      fprintf(stderr, "usb_gadget_device: bad option %s %s\n", option, value);
      return 2;
    }
  }
  if (argc % 2 == 0) {
    fprintf(stderr,
            "usage: usb_gadget_device [--vendor HEX] [--product HEX] [--report BYTES]\n"
            "       [--mode ok|stall|short|empty|late|never] [--control FILE] [--log FILE] [--gadget DIR]\n");
    return 2;
  }

  CatchStopSignals();

  d.Ep0 = OpenEp0(d.Folder);
  unsigned char setup[512];
  const size_t length = DeviceSetup(setup, vendor, product);
  if (d.Ep0 < 0 || write(d.Ep0, setup, length) != (ssize_t)length) {
    fprintf(stderr, "usb_gadget_device: cannot bind a gadget in %s: %s\n", d.Folder, strerror(errno));
    return 1;
  }

  sigset_t waiting;
  HoldStopSignals(&waiting);

  int announced = 0;
  const double limit = Now() + 20;
  char node[64] = "";
  while (!Stop) {
    if (!announced) {
      if (FindNode(node, sizeof node)) {
        printf("%s\n", node);
        fflush(stdout);
        announced = 1;
      } else if (Now() > limit) {
        fprintf(stderr, "usb_gadget_device: no hidraw node appeared\n");
        break;
      }
    }
    int wait = announced ? -1 : 2;
    if (d.Pending) {
      const double left = d.Due - Now();
      wait = left <= 0 ? 0 : (int)(left * 1000) + 1;
      if (!announced && wait > 2) wait = 2;
    }
    struct pollfd ready = {d.Ep0, POLLIN, 0};
    const struct timespec timeout = {wait / 1000, (long)(wait % 1000) * 1000000L};
    const int n = ppoll(&ready, 1, wait < 0 ? NULL : &timeout, &waiting);
    if (n < 0) continue;
    if (d.Pending && Now() >= d.Due) {
      d.Pending = d.Holding = 0;
      Answer(d.Ep0, d.PendingData, d.PendingLength, d.PendingLength);
    }
    if (n > 0 && (ready.revents & POLLHUP)) {
      /* gadgetfs aborted the request we held: the host sent another. An
       * unplug makes events readable; a new request stays hidden while the
       * old one is unanswered, and after configuration the host sends
       * nothing but GET_REPORT, so it is taken for one like the last. */
      struct pollfd events = {d.Ep0, POLLIN, 0};
      if (poll(&events, 1, 0) == 1 && (events.revents & POLLIN)) {
        d.Holding = d.Pending = 0;
        ready.revents |= POLLIN;
      } else if (d.Holding) {
        d.Pending = 0;
        GetReport(&d, &d.Held);
        continue;
      }
    }
    if (n == 0 || !(ready.revents & POLLIN)) continue;
    struct usb_gadgetfs_event events[5];
    const ssize_t got = read(d.Ep0, events, sizeof events);
    if (got < 0) continue;
    for (size_t i = 0; i < (size_t)got / sizeof events[0]; ++i) {
      switch (events[i].type) {
        case GADGETFS_SETUP: Setup(&d, &events[i].u.setup); break;
        case GADGETFS_DISCONNECT:
          d.Pending = d.Holding = 0;
          if (d.Interrupt >= 0) close(d.Interrupt);
          d.Interrupt = -1;
          break;
        default: break;
      }
    }
  }

  /* Unplugged: gadgetfs unbinds once ep0 is closed. */
  if (d.Interrupt >= 0) close(d.Interrupt);
  close(d.Ep0);
  if (announced) {
    char sys[96];
    snprintf(sys, sizeof sys, "/sys/class/hidraw/%s", node + 5);
    for (const double until = Now() + 10; access(sys, F_OK) == 0 && Now() < until;) usleep(2000);
  }
  return 0;
}
