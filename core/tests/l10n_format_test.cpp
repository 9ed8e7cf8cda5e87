// Plural selection, locale number formats and message rendering for every
// interface language, independent of which languages have their texts yet.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "l10n/date_format.h"
#include "l10n/message_format.h"
#include "l10n/number_format.h"
#include "l10n/plural_rules.h"

namespace tavero {
namespace {

constexpr PluralForms kAllForms = {PluralForm::zero, PluralForm::one,  PluralForm::two,
                                   PluralForm::few,  PluralForm::many, PluralForm::other};

// The forms each language's texts supply.
PluralForms suppliedBy(AppLanguage language) {
  switch (language) {
    case AppLanguage::ar:
      return kAllForms;
    case AppLanguage::pl:
    case AppLanguage::ru:
      return {PluralForm::one, PluralForm::few, PluralForm::many, PluralForm::other};
    default:
      return {PluralForm::one, PluralForm::other};
  }
}

TEST(PluralRules, EachLanguageChoosesTheFormsItsTextsSupply) {
  using F = PluralForm;
  using L = AppLanguage;
  struct Row {
    AppLanguage language;
    std::int64_t count;
    PluralForm form;
  };
  const Row rows[] = {
      // Arabic: 0 zero, 1 one, 2 two, 3-10 few, 11-99 many, 100-102 other, 103 few.
      {L::ar, 0, F::zero},
      {L::ar, 1, F::one},
      {L::ar, 2, F::two},
      {L::ar, 3, F::few},
      {L::ar, 10, F::few},
      {L::ar, 11, F::many},
      {L::ar, 21, F::many},
      {L::ar, 99, F::many},
      {L::ar, 100, F::other},
      {L::ar, 102, F::other},
      {L::ar, 103, F::few},
      // Russian: 21 is "one" (and the form writes the count), 22 few, 25 many.
      {L::ru, 0, F::many},
      {L::ru, 1, F::one},
      {L::ru, 2, F::few},
      {L::ru, 4, F::few},
      {L::ru, 5, F::many},
      {L::ru, 11, F::many},
      {L::ru, 21, F::one},
      {L::ru, 22, F::few},
      {L::ru, 25, F::many},
      {L::ru, 111, F::many},
      // Polish: 21 is many, unlike Russian.
      {L::pl, 0, F::many},
      {L::pl, 1, F::one},
      {L::pl, 3, F::few},
      {L::pl, 5, F::many},
      {L::pl, 12, F::many},
      {L::pl, 21, F::many},
      {L::pl, 22, F::few},
      {L::pl, 25, F::many},
      // French and Portuguese: 0 takes the one form. ICU's "many" for a
      // million falls back to other.
      {L::fr, 0, F::one},
      {L::fr, 1, F::one},
      {L::fr, 2, F::other},
      {L::fr, 1000000, F::other},
      {L::pt, 0, F::one},
      {L::pt, 2, F::other},
      {L::pt, 1000000, F::other},
      {L::es, 0, F::other},
      {L::es, 1, F::one},
      {L::es, 1000000, F::other},
      {L::it, 1000000, F::other},
      {L::it, 1, F::one},
      {L::de, 0, F::other},
      {L::de, 1, F::one},
      {L::de, 2, F::other},
      {L::en, 0, F::other},
      {L::en, 1, F::one},
      {L::en, 2, F::other},
      {L::en, 21, F::other},
      {L::nl, 0, F::other},
      {L::nl, 1, F::one},
      {L::tr, 0, F::other},
      {L::tr, 1, F::one},
      {L::tr, 2, F::other},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(languageCode(r.language)) + " " + std::to_string(r.count));
    EXPECT_EQ(selectPluralForm(r.language, r.count, suppliedBy(r.language)), r.form);
  }
}

TEST(PluralRules, ExplicitFormsForZeroAndTwoAndTheFallbacks) {
  using F = PluralForm;
  using L = AppLanguage;
  struct Row {
    AppLanguage language;
    std::int64_t count;
    PluralForms supplied;
    PluralForm form;
  };
  const Row rows[] = {
      // A zero form wins for 0 in any language, even where CLDR says one or many.
      {L::en, 0, {F::zero, F::one, F::other}, F::zero},
      {L::fr, 0, {F::zero, F::one, F::other}, F::zero},
      {L::ru, 0, {F::zero, F::one, F::few, F::many, F::other}, F::zero},
      // Without a zero form, French 0 is one.
      {L::fr, 0, {F::one, F::other}, F::one},
      // Russian 21 is CLDR one even though it is not 1.
      {L::ru, 21, {F::zero, F::one, F::few, F::many, F::other}, F::one},
      // An explicit two form wins for 2 only.
      {L::en, 2, {F::one, F::two, F::other}, F::two},
      {L::en, 22, {F::one, F::two, F::other}, F::other},
      // Arabic two without a two form falls back to few, then other.
      {L::ar, 2, {F::one, F::few, F::other}, F::few},
      {L::ar, 2, {F::one, F::other}, F::other},
      // Missing few/many/zero categories fall back to other.
      {L::ar, 0, {F::one, F::other}, F::other},
      {L::ar, 5, {F::one, F::other}, F::other},
      {L::ru, 5, {F::one, F::other}, F::other},
      {L::ru, 3, {F::one, F::other}, F::other},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(languageCode(r.language)) + " " + std::to_string(r.count));
    EXPECT_EQ(selectPluralForm(r.language, r.count, r.supplied), r.form);
  }
}

TEST(NumberFormat, GroupedCountsAndOneFractionDigitPerLanguage) {
  using L = AppLanguage;
  struct Row {
    AppLanguage language;
    std::int64_t count;
    std::string grouped;
    double seconds;
    std::string decimal;
  };
  const Row rows[] = {
      {L::en, 12500, "12,500", 3, "3.0"},
      {L::en, 999, "999", 12.25, "12.3"},
      {L::de, 12500, "12.500", 3.5, "3,5"},
      {L::fr, 12500, "12\u202F500", 0.04, "0,0"},
      {L::ru, 12500, "12\u00A0500", 2.95, "3,0"},
      // Spanish and Polish group only from five digits on.
      {L::es, 1500, "1500", 1.5, "1,5"},
      {L::es, 12500, "12.500", 10, "10,0"},
      {L::pl, 1500, "1500", 1.5, "1,5"},
      {L::pl, 12500, "12\u00A0500", 1.5, "1,5"},
      {L::pt, 1500, "1.500", 1.5, "1,5"},
      {L::it, 1500, "1.500", 1.5, "1,5"},
      {L::nl, 1500, "1.500", 1.5, "1,5"},
      {L::tr, 1500, "1.500", 1.5, "1,5"},
      // Arabic: Latin digits like every other number of the Arabic texts.
      {L::ar, 12500, "12,500", 3.5, "3.5"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(languageCode(r.language)));
    EXPECT_EQ(formatGroupedInteger(r.language, r.count), r.grouped);
    EXPECT_EQ(formatOneDecimal(r.language, r.seconds), r.decimal);
  }
  EXPECT_EQ(plainDigits(0), "0");
  EXPECT_EQ(plainDigits(-42), "-42");
  EXPECT_EQ(plainDigits(1234567), "1234567");
}

TEST(MessageFormat, RendersArgumentsPluralsSelectsAndNumbers) {
  using L = AppLanguage;
  const std::string_view channels = "{n, plural, one{1 channel} other{{n} channels}}";
  const std::string_view signal =
      "{bars, select, 5{stable} 1{cutting out} other{{n, plural, zero{choppy} one{1 cut} "
      "other{{n} cuts}}}}";
  struct Row {
    AppLanguage language;
    std::string_view pattern;
    std::vector<MessageArg> args;
    std::string expected;
  };
  const Row rows[] = {
      {L::en, channels, {{"n", std::int64_t{0}}}, "0 channels"},
      {L::en, channels, {{"n", std::int64_t{1}}}, "1 channel"},
      {L::en, channels, {{"n", std::int64_t{2}}}, "2 channels"},
      // Whole numbers are plain digits: no grouping outside "number, grouped".
      {L::en, channels, {{"n", std::int64_t{12500}}}, "12500 channels"},
      {L::de, "Gefunden: {n, number, grouped}", {{"n", std::int64_t{12500}}}, "Gefunden: 12.500"},
      {L::en, "Buffer: {s, number, 0.0} s", {{"s", 3.0}}, "Buffer: 3.0 s"},
      {L::de, "Puffer: {s, number, 0.0} s", {{"s", 2.25}}, "Puffer: 2,3 s"},
      // Select: a case, nested plural with its zero form, and the other case.
      {L::en, signal, {{"bars", std::string_view("5")}, {"n", std::int64_t{0}}}, "stable"},
      {L::en, signal, {{"bars", std::string_view("3")}, {"n", std::int64_t{0}}}, "choppy"},
      {L::en, signal, {{"bars", std::string_view("3")}, {"n", std::int64_t{1}}}, "1 cut"},
      {L::en, signal, {{"bars", std::string_view("2")}, {"n", std::int64_t{4}}}, "4 cuts"},
      {L::en, signal, {{"bars", std::string_view("9")}, {"n", std::int64_t{2}}}, "2 cuts"},
      // Arabic six forms through the renderer.
      {L::ar, "{n, plural, zero{z} one{o} two{t} few{f{n}} many{m{n}} other{x{n}}}", {{"n", std::int64_t{11}}}, "m11"},
      // Inserted text is never read again: placeholders, markup and "%1" in
      // a name stay as they are.
      {L::en,
       "“{name}” is playing",
       {{"name", std::string_view("{name} %1 <b>x</b>")}},
       "“{name} %1 <b>x</b>” is playing"},
      {L::en, "{a}{b}", {{"a", std::string_view("{b}")}, {"b", std::string_view("B")}}, "{b}B"},
      {L::en, "[{a}]", {{"a", std::string_view("")}}, "[]"},
      // Apostrophes are plain text.
      {L::en, "Couldn't load '{a}'", {{"a", std::string_view("x")}}, "Couldn't load 'x'"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern));
    EXPECT_EQ(formatMessage(r.language, r.pattern, r.args), r.expected);
  }
}

TEST(MessageFormat, MalformedTextsAndMissingArgumentsNeverBreakRendering) {
  const std::vector<MessageArg> args = {{"n", std::int64_t{2}}, {"t", std::string_view("T")}};
  struct Row {
    std::string_view pattern;
    std::string expected;
  };
  const Row rows[] = {
      {"{missing}", "{missing}"},
      {"a {n", "a {n"},
      {"a } b", "a } b"},
      {"{n, plural, one{x}", "{n, plural, one{x}"},
      {"{n, bogus, x}", "{n, bogus, x}"},
      // A plural over text or a missing argument takes its other form.
      {"{t, plural, one{1} other{many}}", "many"},
      {"{gone, plural, one{1} other{many}}", "many"},
      // A select without a matching case and without other renders nothing.
      {"[{t, select, a{A}}]", "[]"},
      {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern));
    EXPECT_EQ(formatMessage(AppLanguage::en, r.pattern, args), r.expected);
  }
}

// Arabic dates are written with the Latin digits of every other number of the
// Arabic texts: a date sits beside an "HH:mm" clock in the same line.
TEST(DateFormat, ArabicDatesUseLatinDigits) {
  const DateSkeleton skeletons[] = {DateSkeleton::weekday, DateSkeleton::monthDay, DateSkeleton::yearMonthDay,
                                    DateSkeleton::longDate, DateSkeleton::weekdayMonthDay};
  for (DateSkeleton skeleton : skeletons) {
    SCOPED_TRACE(static_cast<int>(skeleton));
    const std::string text = formatDateSkeleton(AppLanguage::ar, skeleton, CivilDate{2025, 3, 30});
    // U+0660..U+0669 (Arabic-Indic digits) are D9 A0..D9 A9 in UTF-8.
    bool arabicIndic = false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (lead == 0xD9 && next >= 0xA0 && next <= 0xA9) arabicIndic = true;
    }
    EXPECT_FALSE(arabicIndic) << text;
    if (skeleton != DateSkeleton::weekday) {
      EXPECT_NE(text.find("30"), std::string::npos) << text;
    }
  }
}

// A calendar date is shown as that date, however far back: no switch to the
// Julian calendar before October 1582.
TEST(DateFormat, FarDatesKeepTheirDay) {
  struct Row {
    CivilDate date;
    std::string text;
  };
  const Row rows[] = {
      {{2025, 3, 30}, "Mar 30, 2025"}, {{1582, 10, 15}, "Oct 15, 1582"}, {{1582, 10, 14}, "Oct 14, 1582"},
      {{1500, 3, 1}, "Mar 1, 1500"},   {{1, 1, 1}, "Jan 1, 1"},          {{9999, 12, 31}, "Dec 31, 9999"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(formatDateSkeleton(AppLanguage::en, DateSkeleton::yearMonthDay, r.date), r.text);
  }
}

}  // namespace
}  // namespace tavero
