#include <cstdio>

int main() {
  std::puts("USB барометр: the window is not built yet.");
  return 0;
}
