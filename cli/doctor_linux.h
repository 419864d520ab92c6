#pragma once
// What the Linux doctor says of a refusal, also for the reader's exit line.
#include <string>

#include "hid/hid_platform_linux.h"

// Why the barometer cannot be opened, for a refusal the system explained;
// "" when it explains nothing.
std::string CannotOpenText(const NodeAccess& access);
