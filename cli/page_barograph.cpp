#include "cli/page_barograph.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "barograph/barograph.h"
#include "barograph/svg_writer.h"
#include "barograph/time_zone.h"
#include "cli/plot.h"
#include "system/system.h"
#include "monitor/pressure_tendency.h"

namespace {

struct Kept {
  double Hours = 0;
  std::shared_ptr<const std::string> Svg;  // null until drawn
  std::int64_t DrawnAt = 0;                // steady ms at the start of its drawing
  std::int64_t AskedAt = 0;
  bool Wanted = false;   // to be drawn next
  bool Drawing = false;  // on the painter's thread now
};

std::mutex Lock;
std::condition_variable Wake;
std::vector<Kept> Pictures;
std::deque<LogRow> Held;
std::string LogPath;
std::optional<double> Elevation;
bool Stopping = false;
bool Running = false;  // between the start and the stop
std::thread Painter;

// The picture of those hours, or null.
Kept* Find(double hours) {
  for (Kept& k : Pictures) {
    if (k.Hours == hours) return &k;
  }
  return nullptr;
}

void PaintLoop() {
  std::unique_lock<std::mutex> hold(Lock);
  while (true) {
    Wake.wait(hold, [] {
      return Stopping || std::any_of(Pictures.begin(), Pictures.end(), [](const Kept& k) { return k.Wanted; });
    });
    if (Stopping) return;
    Kept& next = *std::find_if(Pictures.begin(), Pictures.end(), [](const Kept& k) { return k.Wanted; });
    next.Wanted = false;
    next.Drawing = true;
    next.DrawnAt = PageBarographClock();
    const double hours = next.Hours;
    std::vector<LogRow> held;
    if (LogPath.empty()) held.assign(Held.begin(), Held.end());
    const std::string path = LogPath;
    const std::optional<double> elevation = Elevation;
    hold.unlock();
    auto svg = std::make_shared<const std::string>(
        DrawPageBarograph(path.empty() ? nullptr : path.c_str(), held, hours, elevation));
    hold.lock();
    // Replaced by a newcomer while it was drawn, it is dropped.
    if (Kept* drawn = Find(hours); drawn && drawn->Drawing) {
      drawn->Svg = std::move(svg);
      drawn->Drawing = false;
    }
  }
}

}  // namespace

std::int64_t (*PageBarographClock)() = SteadyMilliseconds;

std::string DrawPageBarograph(const char* logPath, const std::vector<LogRow>& held, double hours,
                              std::optional<double> elevationMetres) {
  auto reduction = std::make_unique<Reduction>();
  const std::int64_t span = std::llround(hours * 3600);
  StartReduction(reduction.get(), span, PlotColumns);
  const auto add = [&](const LogRow& row) { AddToReduction(reduction.get(), row); };
  if (logPath) {
    // A day more than the picture and the 3-hour change take, for the log's
    // usual pace; a year's log is not read from its start.
    const std::int64_t now = PlotClock();
    const std::int64_t back = std::max(span, TendencyHistorySeconds) + 86400;
    LogScanCounts counts{};
    // A log not there yet, or cut short, draws what came: plot's empty picture at worst.
    ScanLogFileSince(logPath, now > INT64_MIN + back ? now - back : INT64_MIN, add, &counts,
                     now + LogFutureSlackSeconds);
  } else {
    for (const LogRow& row : held) add(row);
  }
  BarographOptions options;
  options.Hours = hours;
  options.SeaLevel = elevationMetres.has_value();
  options.ElevationMetres = elevationMetres.value_or(0);
  options.ZoneName = LocalZoneName();
  return WriteSvg(DrawBarograph(*reduction, options));
}

bool StartPageBarograph(const std::string& logPath, std::optional<double> elevationMetres, Failure& failure) {
  if (Painter.joinable()) return true;
  const std::lock_guard<std::mutex> hold(Lock);
  LogPath = logPath;
  Elevation = elevationMetres;
  Stopping = false;
  Running = true;
  Pictures.clear();
  Pictures.reserve(PageBarographPictures);
  Held.clear();
  // The page's picture is ready before the first browser asks.
  Pictures.push_back(Kept{BarographOptions{}.Hours, nullptr, 0, PageBarographClock(), true, false});
  try {
    Painter = std::thread(PaintLoop);
  } catch (const std::system_error& e) {
    Running = false;
    failure = Failure{"cannot start the page's drawing thread", e.code().message()};
    return false;
  }
  return true;
}

void StopPageBarograph() {
  if (!Painter.joinable()) return;
  {
    const std::lock_guard<std::mutex> hold(Lock);
    Stopping = true;
    Running = false;
  }
  Wake.notify_all();
  Painter.join();
}

void AddPageReading(const LogRow& row) {
  const std::lock_guard<std::mutex> hold(Lock);
  // Out of time order, it is left out as the log reader leaves it out; of
  // the readings of one second the first is kept, so three days fit at any pace.
  if (!Held.empty() && row.Time <= Held.back().Time) return;
  if (Held.size() >= PageBarographHeldRows) Held.pop_front();
  Held.push_back(row);
}

std::shared_ptr<const std::string> PageBarograph(double hours) {
  const std::int64_t now = PageBarographClock();
  const std::lock_guard<std::mutex> hold(Lock);
  if (!Running) return nullptr;
  Kept* kept = Find(hours);
  if (!kept) {
    if (Pictures.size() < PageBarographPictures) {
      kept = &Pictures.emplace_back();
    } else {
      kept = &*std::min_element(Pictures.begin(), Pictures.end(),
                                [](const Kept& a, const Kept& b) { return a.AskedAt < b.AskedAt; });
      *kept = Kept{};
    }
    kept->Hours = hours;
  }
  kept->AskedAt = now;
  if (!kept->Drawing && (!kept->Svg || now - kept->DrawnAt >= PageBarographRedrawMs)) {
    kept->Wanted = true;
    Wake.notify_one();
  }
  return kept->Svg;
}
