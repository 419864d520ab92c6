#pragma once
// Who owns a device node, in the words both front ends use to explain a
// refusal.
#include <string>

#include "hid/hid_platform_linux.h"

// The account's or group's name; its number when it has none.
std::string UserName(unsigned uid);
std::string GroupName(unsigned gid);
// "owner root, group root, mode 0660".
std::string NodeOwnerText(const NodeAccess& access);
