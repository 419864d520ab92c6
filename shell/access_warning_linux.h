#pragma once
// The window's one line on standard error when the barometer's node refuses
// the user: what is wrong and what to do.
#include <string>

#include "hid/hid_platform_linux.h"

// The line, with its newline; "" when there is nothing to say.
std::string AccessWarning(const NodeAccess& access, const std::string& user);
// Writes it for the user running the program.
void WarnAboutAccess(const NodeAccess& access);
