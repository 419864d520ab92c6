// The least a Linux program must do to notice the barometer: one hidapi
// enumeration for its vendor and product a second, nothing else.
#include <hidapi.h>
#include <unistd.h>

int main() {
  if (hid_init() != 0) return 1;
  for (;;) {
    hid_free_enumeration(hid_enumerate(0x2015, 0x0802));
    sleep(1);
  }
}
