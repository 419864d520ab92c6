#pragma once
// What udev has made of a device node, from udev's own database (libudev).
#include "hid/hid_platform_linux.h"

HidNodeState DescribeNodeWithUdev(const char* path);
