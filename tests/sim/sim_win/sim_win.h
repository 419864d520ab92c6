#pragma once
// What the simulated hid.dll and setupapi.dll share: where the simulated
// devices live, the device path of each, and the call log.
#include <windows.h>

#include <string>

#include "tests/sim/sim_device.h"

// The folder of BAROMETER_SIM_DIR as Windows sees it; a Unix path is reached
// through drive Z:. "" when the variable is not set.
std::string SimFolderForWindows();

// The path the program opens a simulated interface by: the device's own file,
// so every open is a real one, or a name that does not exist when the open is
// to fail.
std::wstring SimDevicePath(const SimDevice& device);

// The device behind a handle opened on a device path, read afresh from its
// file; false when the file is gone, no longer valid, or replaced by another
// one (the device was pulled out and plugged in again): the handle is then
// dead for good.
bool SimDeviceOfHandle(HANDLE handle, SimDevice& device);

// Appends one line to sim.log in the folder, for the tests to read.
void AppendSimLog(const std::string& line);

std::string Utf8FromWide(const std::wstring& text);
