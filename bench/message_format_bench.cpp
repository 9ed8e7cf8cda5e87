// "message-format": cost of rendering message texts with arguments: a plural
// count, a grouped count (ICU number pattern) and a one-decimal number, as the
// channel panel, the loading block and the signal tooltip render them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "l10n/message_format.h"

namespace {

int runMessageFormat(const tavero::bench::Args& args) {
  const long long count = args.empty() ? 100000 : std::atoll(args[0].c_str());
  const std::string_view plural =
      "{n, plural, zero{z} one{{n} канал} few{{n} канала} many{{n} каналов} other{{n} канала}}";
  const std::string_view grouped = "Channels found: {n, number, grouped}";
  const std::string_view decimal = "Buffer: {s, number, 0.0} s";
  tavero::bench::Stopwatch watch;
  std::size_t chars = 0;
  for (long long i = 0; i < count; ++i) {
    const tavero::MessageArg n[] = {{"n", static_cast<std::int64_t>(i)}};
    const tavero::MessageArg s[] = {{"s", static_cast<double>(i % 300) / 10.0}};
    chars += tavero::formatMessage(tavero::AppLanguage::ru, plural, n).size();
    chars += tavero::formatMessage(tavero::AppLanguage::de, grouped, n).size();
    chars += tavero::formatMessage(tavero::AppLanguage::en, decimal, s).size();
  }
  const double ms = watch.ms();
  tavero::bench::printResult("message-format", count * 3, ms,
                             {{"us_per_text", tavero::bench::formatMs(1000.0 * ms / static_cast<double>(count * 3))},
                              {"chars", std::to_string(chars)}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("message-format", "[COUNT]", runMessageFormat);
