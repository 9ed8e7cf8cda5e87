#include "l10n/date_format.h"

#include <time.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

namespace tavero {
namespace {

constexpr std::size_t kSkeletonCount = 5;

const char* skeletonText(DateSkeleton skeleton) {
  switch (skeleton) {
    case DateSkeleton::weekday:
      return "EEEE";
    case DateSkeleton::monthDay:
      return "MMMd";
    case DateSkeleton::yearMonthDay:
      return "yMMMd";
    case DateSkeleton::longDate:
      return "yMMMMd";
    case DateSkeleton::weekdayMonthDay:
      return "MMMEd";
  }
  return "yMMMd";
}

// One formatter per language and skeleton, made on first use. ICU date
// formatters are not safe for concurrent use, so each has its own lock.
struct Slot {
  std::once_flag once;
  std::mutex mutex;
  std::unique_ptr<icu::SimpleDateFormat> format;  // null when ICU failed
};

std::unique_ptr<icu::SimpleDateFormat> makeFormat(AppLanguage language, DateSkeleton skeleton) {
  // Arabic dates take the Latin digits of every other number in the Arabic
  // texts (see number_format.h); they sit beside the "HH:mm" clock.
  const std::string code(language == AppLanguage::ar ? "ar@numbers=latn" : languageCode(language));
  const icu::Locale locale(code.c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !generator) return nullptr;
  const icu::UnicodeString pattern =
      generator->getBestPattern(icu::UnicodeString::fromUTF8(skeletonText(skeleton)), status);
  if (U_FAILURE(status)) return nullptr;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  // The date handed in is already the wanted calendar date; formatting it in
  // UTC keeps ICU's own idea of the time zone out of it.
  format->setTimeZone(*icu::TimeZone::getGMT());
  // The dates are proleptic Gregorian (daysFromCivil): no Julian calendar
  // before October 1582, which would shift those dates by days.
  std::unique_ptr<icu::Calendar> calendar(format->getCalendar()->clone());
  if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(calendar.get())) {
    gregorian->setGregorianChange(U_DATE_MIN, status);
    if (U_FAILURE(status)) return nullptr;
    format->adoptCalendar(calendar.release());
  }
  return format;
}

Slot& slotFor(AppLanguage language, DateSkeleton skeleton) {
  static std::array<std::array<Slot, kSkeletonCount>, kAppLanguageCount> slots;
  return slots[indexOf(language)][static_cast<std::size_t>(skeleton)];
}

std::string isoDate(const CivilDate& date) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(date.year), date.month, date.day);
  return buffer;
}

}  // namespace

std::string formatDateSkeleton(AppLanguage language, DateSkeleton skeleton, const CivilDate& date) {
  Slot& slot = slotFor(language, skeleton);
  std::call_once(slot.once, [&] { slot.format = makeFormat(language, skeleton); });
  if (!slot.format) return isoDate(date);
  // Noon of the date in UTC: the middle of the day, far from any edge.
  const double millis =
      (static_cast<double>(daysFromCivil(date.year, date.month, date.day)) * 86400.0 + 43200.0) * 1000.0;
  icu::UnicodeString text;
  {
    std::lock_guard lock(slot.mutex);
    slot.format->format(millis, text);
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

LocalDateTime localDateTimeOf(std::chrono::system_clock::time_point t) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  const time_t raw = static_cast<time_t>(seconds.time_since_epoch().count());
  struct tm fields {};
  if (localtime_r(&raw, &fields) == nullptr) {
    // Outside what the C library can represent: show UTC rather than nothing.
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const CivilDate date = civilFromDays(days.time_since_epoch().count());
    const auto inDay = seconds - days;
    return LocalDateTime{date, static_cast<int>(inDay.count() / 3600), static_cast<int>(inDay.count() / 60 % 60)};
  }
  return LocalDateTime{CivilDate{fields.tm_year + 1900LL, fields.tm_mon + 1, fields.tm_mday}, fields.tm_hour,
                       fields.tm_min};
}

std::string formatClockText(std::chrono::system_clock::time_point t) {
  const LocalDateTime local = localDateTimeOf(t);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", local.hour, local.minute);
  return buffer;
}

std::int64_t calendarDaysBetween(const CivilDate& from, const CivilDate& to) {
  return daysFromCivil(to.year, to.month, to.day) - daysFromCivil(from.year, from.month, from.day);
}

}  // namespace tavero
