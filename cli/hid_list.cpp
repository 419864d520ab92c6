#include "cli/hid_list.h"

#include "monitor/poll.h"

bool IsBarometer(const HidInterfaceInfo& info) {
  return info.Identified && info.Vendor == BarometerVendorId && info.Product == BarometerProductId;
}
