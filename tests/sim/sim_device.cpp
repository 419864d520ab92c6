#include "tests/sim/sim_device.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

bool ParseHex(const std::string& word, unsigned long limit, unsigned long& value) {
  if (word.empty() || word.size() > 8) return false;
  char* end = nullptr;
  value = std::strtoul(word.c_str(), &end, 16);
  return *end == '\0' && value <= limit;
}

}  // namespace

bool ParseSimDevice(std::string_view text, SimDevice& device) {
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    unsigned long value = 0;
    if (w.size() == 2 && (w[0] == "vendor" || w[0] == "product" || w[0] == "version")) {
      if (!ParseHex(w[1], 0xFFFF, value)) return false;
      auto& field = w[0] == "vendor" ? device.Vendor : w[0] == "product" ? device.Product : device.Version;
      field = static_cast<std::uint16_t>(value);
    } else if (w[0] == "report" && w.size() >= 2 && w.size() <= 65) {
      device.Report.clear();
      for (std::size_t i = 1; i < w.size(); ++i) {
        if (!ParseHex(w[i], 0xFF, value)) return false;
        device.Report.push_back(static_cast<std::uint8_t>(value));
      }
    } else if (w == std::vector<std::string>{"open", "fails"}) {
      device.OpenFails = true;
    } else if (w == std::vector<std::string>{"held", "exclusively"}) {
      device.HeldExclusively = true;
    } else if (w == std::vector<std::string>{"attributes", "fail"}) {
      device.AttributesFail = true;
    } else if (w == std::vector<std::string>{"feature", "read", "fails"}) {
      device.FeatureReadFails = true;
    } else {
      return false;
    }
  }
  return true;
}

std::vector<SimDevice> LoadSimDevices(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".dev") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<SimDevice> devices;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    SimDevice device;
    device.File = file;
    if (ParseSimDevice(text.str(), device)) devices.push_back(device);
  }
  return devices;
}

std::string SimFolder() {
  const char* folder = std::getenv("BAROMETER_SIM_DIR");
  return folder ? folder : "";
}
