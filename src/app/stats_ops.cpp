// App::GetDirSizePareto: the size by folder of an index, with progress and Stop.
#include "app/app.h"
#include "base/throttle.h"
#include "stats/pareto.h"

#include <chrono>

namespace dorvane {

Result<ParetoResult> App::GetDirSizePareto(const std::string& dbPath, const std::string& folder,
                                           bool includeFiles) {
  int64_t id = 0;
  std::stop_token stop;
  {
    std::lock_guard lock(sizeViewMu);
    id = nextSizeView++;
    stop = sizeViews[id].get_token();
  }
  struct Leave {
    App* app;
    int64_t id;
    ~Leave() {
      std::lock_guard lock(app->sizeViewMu);
      app->sizeViews.erase(id);
    }
  } leave{this, id};

  // The first and the last report always go; between them one per interval.
  auto last = std::chrono::steady_clock::time_point{};
  ParetoJob job{stop, [&](int64_t done, int64_t total) {
                  const auto now = std::chrono::steady_clock::now();
                  if (done != 0 && done != total && now - last < kProgressInterval) return;
                  last = now;
                  if (WindowContext* c = context()) {
                    c->emit("pareto-progress", nlohmann::json::array({done, total}));
                  }
                }};
  auto r = dirSizePareto(dbPath, folder, includeFiles, paths::kNativeStyle, job);
  // A Stop (from this page or another) is an answer the page shows as such,
  // not a failure; the last whole view stays the one to export.
  if (!r && r.error().code() == ErrorCode::Stopped) {
    ParetoResult stopped;
    stopped.Kind = "stopped";
    stopped.Message = r.error();
    return stopped;
  }
  if (r) {
    auto kept = std::make_shared<const ParetoResult>(*r);
    std::lock_guard lock(dataMu);
    lastSizes = std::move(kept);
  }
  return r;
}

void App::StopDirSizePareto() {
  std::lock_guard lock(sizeViewMu);
  for (auto& [id, source] : sizeViews) source.request_stop();
}

}  // namespace dorvane
