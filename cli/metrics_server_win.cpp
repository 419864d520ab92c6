// The metrics endpoint is not offered on Windows: Debian's cpp-httplib is
// split into a header and a Linux shared library, so there is nothing for
// MinGW to build it from.
#include "cli/metrics.h"

bool StartMetricsServer(const std::string&, int, std::string& why) {
  why = "--serve is not offered by the Windows build";
  return false;
}

void PublishMetrics(const MetricsState&) {}

void StopMetricsServer() {}
