/*
 * Turns channel names that carry a time into guide programmes. guideFromChannelSchedules hands
 * each name to parseScheduledEvent, which filters it cheaply, matches it against one shared
 * compiled pattern, builds the possible start times around now and picks one. The end is the start
 * plus a length guessed from words in the title. Names without a usable time add nothing to the
 * guide.
 */
#include "epg/channel_schedule.h"

// Must come before pcre2.h, which needs it to choose the library for 8-bit code units.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "util/ascii.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

// The schedule pattern, written for PCRE2 in UTF mode without Unicode
// properties, so that \b and the digit classes are ASCII-only. White space
// is spelled out as the full Unicode set that "\s" usually means (PCRE2's own
// \s would be ASCII-only here), "." as "anything but a line break", and the
// zone words' letter case as explicit classes (PCRE2's caseless matching
// would also accept look-alike letters such as U+017F for "s").
#define TAVERO_WS \
  "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
// Day and month come together or not at all. "[25/12 20:30 CDMX] Boxeo" gives d 25, m 12, h 20,
// min 30, tz CDMX and title "Boxeo". The \b keeps a zone from being cut out of a longer word:
// "20:30 MXGP" has no tz and the title "MXGP".
constexpr const char* kSchedulePattern = "^[" TAVERO_WS "]*[\\[(]?[" TAVERO_WS
                                         "]*"
                                         "(?:(?<d>[0-9]{1,2})[/\\-.](?<m>[0-9]{1,2})[" TAVERO_WS
                                         "]+)?"
                                         "(?<h>[0-9]{1,2}):(?<min>[0-9]{2})[" TAVERO_WS
                                         "]*"
                                         "(?:(?<tz>[Cc][Dd][Mm][Xx]|[Mm][Xx]|[Cc][Ss][Tt])\\b\\.?)?"
                                         "[" TAVERO_WS "]*[\\])]?[" TAVERO_WS "]*[.\\-\\x{2013}\\x{2014}:|]*[" TAVERO_WS
                                         "]*"
                                         "(?<title>[^" TAVERO_WS "][^\\n\\r\\x{2028}\\x{2029}]*)\\z";
#undef TAVERO_WS

// Names that cannot start with a time are rejected before the pattern runs:
// most of a playlist's channels are ordinary names.
bool mayStartWithTime(std::string_view name) {
  for (const char c : name) {
    if (c == ' ' || c == '\t' || c == '[' || c == '(') continue;
    // A byte from 0x80 up may begin a Unicode blank, which the pattern skips, so the pattern
    // decides.
    return isAsciiDigit(c) || static_cast<unsigned char>(c) >= 0x80 || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }
  return false;
}

// Owns the compiled pattern and its match limits, both only read after construction; match() makes
// its own result block per call, so threads can share one instance.
class SchedulePattern {
 public:
  SchedulePattern() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kSchedulePattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &error,
                          &offset, nullptr);
    if (code_ == nullptr) throw std::logic_error("schedule pattern does not compile");
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when unavailable
    context_ = pcre2_match_context_create(nullptr);
    // Failing matches over long runs of blanks backtrack a lot; such names
    // are no schedule anyway, so a bounded search is enough.
    pcre2_set_match_limit(context_, 200'000);
    pcre2_set_depth_limit(context_, 10'000);
    d_ = group("d");
    m_ = group("m");
    h_ = group("h");
    min_ = group("min");
    tz_ = group("tz");
    title_ = group("title");
  }
  ~SchedulePattern() {
    pcre2_match_context_free(context_);
    pcre2_code_free(code_);
  }
  SchedulePattern(const SchedulePattern&) = delete;
  SchedulePattern& operator=(const SchedulePattern&) = delete;

  // The views point into the name given to match(), which must outlive them.
  struct Match {
    std::optional<std::string_view> day, month, zone;
    std::string_view hour, minute, title;
  };

  std::optional<Match> match(std::string_view name) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    if (!data) throw std::bad_alloc();
    const int rc =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, data.get(), context_);
    if (rc <= 0) return std::nullopt;  // no match, or a limit reached
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    // ovector holds byte offsets, start at 2n and end at 2n+1 for group n; an optional group that
    // took no part is PCRE2_UNSET.
    const auto groupText = [&](std::uint32_t n) -> std::optional<std::string_view> {
      if (ovector[2 * n] == PCRE2_UNSET) return std::nullopt;
      return name.substr(ovector[2 * n], ovector[2 * n + 1] - ovector[2 * n]);
    };
    Match m;
    m.day = groupText(d_);
    m.month = groupText(m_);
    m.zone = groupText(tz_);
    m.hour = groupText(h_).value_or("");
    m.minute = groupText(min_).value_or("");
    m.title = groupText(title_).value_or("");
    return m;
  }

 private:
  std::uint32_t group(const char* name) const {
    const int n = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(name));
    if (n <= 0) throw std::logic_error("schedule pattern lacks a group");
    return static_cast<std::uint32_t>(n);
  }

  pcre2_code* code_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  std::uint32_t d_ = 0, m_ = 0, h_ = 0, min_ = 0, tz_ = 0, title_ = 0;
};

const SchedulePattern& schedulePattern() {
  static const SchedulePattern pattern;
  return pattern;
}

// The pattern passes one or two digits, so the sum cannot overflow.
int smallNumber(std::string_view digits) {
  int v = 0;
  for (const char c : digits) v = v * 10 + (c - '0');
  return v;
}

bool isWordChar(char c) { return isAsciiAlnum(c) || c == '_'; }

// True when word occurs in text with no ASCII word character right before
// or after it (every listed word starts and ends with a word character).
bool containsWord(std::string_view text, std::string_view word) {
  // Goes on past a hit inside a longer word: in "f10 f1" the first "f1" fails on the "0" after it,
  // the second is accepted.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool startsWord = at == 0 || !isWordChar(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool endsWord = end == text.size() || !isWordChar(text[end]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

struct LengthRule {
  std::vector<std::string_view> words;
  minutes length;
};

// Words must be lower-case, as they are sought in a lower-cased title. Order counts: a title with
// both "ufc" and "nfl" gets the first rule's four hours.
const std::array<LengthRule, 6>& lengthRules() {
  static const std::array<LengthRule, 6> rules = {{
      {{"ufc", "box", "boxeo", "boxing", "wwe", "lucha libre", "aew"}, hours(4)},
      {{"nfl"}, hours(3) + minutes(30)},
      {{"mlb", "beisbol", "béisbol", "baseball"}, hours(3)},
      {{"tenis", "tennis", "atp", "wta"}, hours(3)},
      {{"f1", "formula 1", "fórmula 1", "motogp", "nascar", "indycar"}, hours(2) + minutes(30)},
      {{"nba", "basquet", "basquetbol", "baloncesto", "basketball", "wnba"}, hours(2) + minutes(30)},
  }};
  return rules;
}

constexpr auto kFixedZoneOffset = hours(6);  // "CDMX", "MX", "CST": UTC-6 all year

}  // namespace

// Matches whole words: "Boxeo: final" misses "box" but matches "boxeo", giving four hours. A title
// without a listed word gets two.
minutes estimatedEventLength(std::string_view title) {
  const std::string lower = toLowerText(title);
  for (const LengthRule& rule : lengthRules()) {
    for (const std::string_view word : rule.words) {
      if (containsWord(lower, word)) return rule.length;
    }
  }
  return hours(2);
}

std::optional<ScheduledEvent> parseScheduledEvent(std::string_view rawName, Instant now) {
  if (!mayStartWithTime(rawName)) return std::nullopt;
  // Ill-formed bytes read as U+FFFD, like everywhere else names are shown.
  std::string repaired;
  std::string_view name = rawName;
  // PCRE2 in UTF mode refuses ill-formed input, so one bad byte would lose the event. The match's
  // views may point into repaired, which therefore lives outside this block.
  if (!isValidUtf8(rawName)) {
    repaired = decodeUtf8Lenient(std::string(rawName));
    name = repaired;
  }
  const auto match = schedulePattern().match(name);
  if (!match) return std::nullopt;
  const int hour = smallNumber(match->hour);
  const int minute = smallNumber(match->minute);
  // The pattern also accepts a time such as 24:75.
  if (hour > 23 || minute > 59) return std::nullopt;
  const std::string_view title = trimText(match->title);
  if (title.empty()) return std::nullopt;

  const bool fixedZone = match->zone.has_value();
  const auto length = estimatedEventLength(title);
  // Today in the event's own zone: at 03:00 UTC on 10 May it is still 9 May, 21:00, for a
  // fixed-zone name.
  const CivilDate reference =
      fixedZone
          ? civilFromDays(std::chrono::floor<std::chrono::days>(now - kFixedZoneOffset).time_since_epoch().count())
          : localDateOf(now);
  const auto startOn = [&](const CivilDate& date) {
    // Turns zone time into UTC: 20:30 CDMX is 02:30 the next day.
    if (fixedZone) return utcInstant(date.year, date.month, date.day, hour, minute) + kFixedZoneOffset;
    return localInstant(date.year, date.month, date.day, hour, minute);
  };

  std::vector<Instant> candidates;
  if (match->day && match->month) {
    const int day = smallNumber(*match->day);
    const int month = smallNumber(*match->month);
    // The day comes first, so "12/25" means month 25 and the name is refused, not read as undated.
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    // The name has no year, so the neighbouring years are tried too: "31/12" read on 1 January
    // means yesterday. A 29/02 counts only in leap years; with none among the three there is no
    // event.
    for (std::int64_t year = reference.year - 1; year <= reference.year + 1; ++year) {
      if (isRealDate(year, month, day)) candidates.push_back(startOn(CivilDate{year, month, day}));
    }
    if (candidates.empty()) return std::nullopt;
  } else {
    const std::int64_t referenceDay = daysFromCivil(reference.year, reference.month, reference.day);
    // Yesterday is needed for events that run past midnight: one of four hours from 23:00 is still
    // on at 01:00.
    for (std::int64_t offset = -1; offset <= 1; ++offset) {
      candidates.push_back(startOn(civilFromDays(referenceDay + offset)));
    }
  }

  std::optional<Instant> chosen;
  for (const Instant start : candidates) {
    if (start <= now && now < start + length) {
      chosen = start;
      break;
    }
  }
  if (!chosen) {
    const auto distance = [&](Instant start) { return start > now ? start - now : now - start; };
    // With nothing running, the nearest start wins, past or future: at 23:00, "01:00" was 22 hours
    // ago today and is 2 hours ahead tomorrow, so tomorrow is taken. On a tie the earlier one
    // stays.
    chosen = candidates.front();
    for (const Instant start : candidates) {
      if (distance(start) < distance(*chosen)) chosen = start;
    }
  }
  return ScheduledEvent{*chosen, *chosen + length, std::string(title)};
}

EpgGuide guideFromChannelSchedules(const std::vector<ScheduleChannel>& channels, Instant from, Instant now,
                                   Instant to) {
  EpgGuide::ChannelMap channelMap;
  EpgGuide::ProgrammeMap programmes;
  for (const ScheduleChannel& channel : channels) {
    auto event = parseScheduledEvent(channel.name, now);
    // Any overlap with the window is enough; an event ending exactly at from or starting exactly
    // at to is left out.
    if (!event || !(event->start < to) || !(event->end > from)) continue;
    std::string id = "evento:" + std::string(channel.url);
    EpgChannel guideChannel{id, {std::string(channel.name)}, std::nullopt};
    if (channel.logo) guideChannel.iconUrl = std::string(*channel.logo);
    Programme programme;
    programme.start = event->start;
    programme.stop = event->end;
    programme.title = std::move(event->title);
    if (channel.group) programme.category = std::string(*channel.group);
    programme.derived = true;
    // The same id keys both maps and ties the programme to its channel. It is moved from below, so
    // this call comes first.
    channelMap.put(id, std::move(guideChannel));
    programmes.put(std::move(id), {std::move(programme)});
  }
  return EpgGuide(std::move(channelMap), std::move(programmes));
}

}  // namespace tavero
