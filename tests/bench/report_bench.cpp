// Cost of turning one report into the four texts and the tendency number.
#include <benchmark/benchmark.h>

#include <array>

#include "monitor/report.h"

namespace {

void BM_DecodeAndFormatReport(benchmark::State& state) {
  // 100000 Pa, 23.5 degrees.
  std::array<std::uint8_t, BarometerReportLength> report = {0, 0xEB, 0x00, 0xA0, 0x86, 0x01, 0x00, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(report.data());
    const Measurement m = DecodeMeasurement(report);
    UiString mmHg = FormatValueText(m.PressureMmHg);
    UiString hpa = FormatValueText(m.PressureHpa);
    UiString altitude = FormatValueText(m.AltitudeMetres);
    UiString temperature = FormatValueText(static_cast<double>(m.TemperatureCelsius));
    benchmark::DoNotOptimize(mmHg);
    benchmark::DoNotOptimize(hpa);
    benchmark::DoNotOptimize(altitude);
    benchmark::DoNotOptimize(temperature);
    benchmark::DoNotOptimize(RoundPressureMmHg(m.PressureMmHg));
  }
}
BENCHMARK(BM_DecodeAndFormatReport);

}  // namespace
