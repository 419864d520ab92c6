// The HID interfaces on Linux: hidapi's enumeration, which reads vendor and
// product from sysfs and opens nothing.
#include <hidapi.h>

#include "cli/hid_list.h"

namespace {

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += (*text >= 0x20 && *text < 0x7F) ? static_cast<char>(*text) : '?';
  return out;
}

}  // namespace

std::vector<HidInterfaceInfo> ListHidInterfaces() {
  std::vector<HidInterfaceInfo> list;
  hid_device_info* head = hid_enumerate(0, 0);
  for (const hid_device_info* d = head; d; d = d->next) {
    std::string name = Narrow(d->manufacturer_string);
    const std::string product = Narrow(d->product_string);
    if (!product.empty()) name += (name.empty() ? "" : " ") + product;
    list.push_back({d->path ? d->path : "", true, d->vendor_id, d->product_id, name});
  }
  hid_free_enumeration(head);
  return list;
}
