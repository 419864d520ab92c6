// The least any program must do once the barometer is open and nothing
// changes: one feature read a second on its node, nothing else.
// Usage: read_loop /dev/hidrawN
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) return 1;
  for (;;) {
    unsigned char report[9] = {};
    if (ioctl(fd, HIDIOCGFEATURE(sizeof report), report) < 0) return 1;
    sleep(1);
  }
}
