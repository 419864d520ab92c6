// Any bytes as a request to the metrics endpoint, arriving in pieces as a
// socket hands them out: the header's end is found as in one piece, and the
// answer is always one whole HTTP answer whose length is what it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/metrics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte says how big the pieces are.
  const std::size_t piece = data[0] % 16 + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t whole = MetricsHeaderEnd(input, 0);

  std::string received;
  std::size_t end = std::string::npos;
  for (std::size_t at = 0; at < input.size() && end == std::string::npos; at += piece) {
    const std::size_t seen = received.size();
    received.append(input.substr(at, piece));
    end = MetricsHeaderEnd(received, seen);
  }
  if (end != whole) std::abort();

  MetricsState state;
  state.Connected = true;
  state.HasValues = true;
  state.PressurePascals = 100000;
  state.TemperatureCelsius = 23.5;
  state.AltitudeMetres = 110.9;
  const std::string answer = MetricsAnswer(received.substr(0, end), state);
  const std::size_t blank = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || blank == std::string::npos) std::abort();
  const std::string status = answer.substr(9, 3);
  if (status != "200" && status != "400" && status != "404" && status != "405") std::abort();
  const std::string head = answer.substr(0, blank + 2);
  const std::size_t length = head.find("\r\nContent-Length: ");
  if (length == std::string::npos || head.find("\r\nConnection: close\r\n") == std::string::npos) std::abort();
  const std::size_t declared = std::strtoull(head.c_str() + length + 18, nullptr, 10);
  const std::size_t body = answer.size() - blank - 4;
  // One empty line may come before the request line, as before any request.
  std::string_view request = received;
  if (request.starts_with("\r\n")) {
    request.remove_prefix(2);
  } else if (request.starts_with('\n')) {
    request.remove_prefix(1);
  }
  const bool headRequest = status == "200" && request.starts_with("HEAD ");
  if (body != (headRequest ? 0 : declared)) std::abort();
  return 0;
}
