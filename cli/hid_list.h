#pragma once
// The HID interfaces present, with vendor and product, read without opening
// any of them for reading or writing.
#include <string>
#include <vector>

struct HidInterfaceInfo {
  std::string Path;  // UTF-8
  bool Identified = false;  // vendor and product could be read
  unsigned Vendor = 0;
  unsigned Product = 0;
  std::string Name;  // manufacturer and product, where known
};

std::vector<HidInterfaceInfo> ListHidInterfaces();
bool IsBarometer(const HidInterfaceInfo& info);
