#pragma once
// Simulated HID devices, described by text files in a folder (see README.md).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SimDevice {
  std::string File;  // full path of the describing file
  std::uint16_t Vendor = 0;
  std::uint16_t Product = 0;
  std::uint16_t Version = 0;
  std::vector<std::uint8_t> Report = std::vector<std::uint8_t>(9, 0);
  bool OpenFails = false;
  // Another program holds it exclusively: a read-write open is refused while
  // an open with no access rights still reads its identity.
  bool HeldExclusively = false;
  bool AttributesFail = false;
  bool FeatureReadFails = false;
};

// Parses one file's text; false when a line is not understood.
bool ParseSimDevice(std::string_view text, SimDevice& device);

// The valid devices of the folder, in file-name order; none when the folder
// is missing.
std::vector<SimDevice> LoadSimDevices(const std::string& folder);

// The folder named by BAROMETER_SIM_DIR, or "" when it is not set.
std::string SimFolder();
