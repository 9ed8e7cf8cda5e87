// "home-preview": the cost of one frame of each home-layout miniature at
// 400 x 250 (the layout-choice card's size), painted into an image at loop
// positions spread over the whole loop. Prints the median and the worst
// frame of each painter; a frame must stay well under 1 ms so that two
// looping previews cost nothing noticeable.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench.h"
#include "widgets/home_view_preview.h"

namespace {

struct Timing {
  double median = 0;
  double worst = 0;
};

template <typename Paint>
Timing measure(int frames, Paint paint) {
  QImage image(400, 250, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i % 480) / 480.0;
    tavero::bench::Stopwatch watch;
    {
      QPainter painter(&image);
      paint(painter, QSizeF(400, 250), t);
    }
    times.push_back(watch.ms());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

int runHomePreview(const tavero::bench::Args& args) {
  const int frames = args.empty() ? 2000 : std::max(10, std::atoi(args[0].c_str()));
  int argc = 1;
  static char name[] = "tavero-bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Warm-up: the first frames set up the raster engine's caches.
  measure(50, tavero::paintEnhancedPreview);
  measure(50, tavero::paintClassicPreview);
  tavero::bench::Stopwatch total;
  const Timing enhanced = measure(frames, tavero::paintEnhancedPreview);
  const Timing classic = measure(frames, tavero::paintClassicPreview);
  const double worstMedian = std::max(enhanced.median, classic.median);
  tavero::bench::printResult("home-preview", 2LL * frames, total.ms(),
                             {{"enhanced_median_ms", std::to_string(enhanced.median)},
                              {"enhanced_worst_ms", std::to_string(enhanced.worst)},
                              {"classic_median_ms", std::to_string(classic.median)},
                              {"classic_worst_ms", std::to_string(classic.worst)},
                              {"within_1ms", worstMedian <= 1.0 ? "yes" : "no"}});
  return worstMedian <= 1.0 ? 0 : 1;
}

}  // namespace

TAVERO_BENCH_COMMAND("home-preview", "[frames]  one 400x250 frame of each home-layout miniature", runHomePreview);
