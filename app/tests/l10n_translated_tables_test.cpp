// The tables translated from English, seen through real keys: the plural
// forms of each language, counts written in every form that needs them, word
// order and separators, numbers in the table's locale, and track labels.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "l10n/app_localizations.h"
#include "l10n/core_labels.h"
#include "l10n/localization_lookup.h"

namespace tavero {
namespace {

const AppLocalizations kAr = lookupAppLocalizations(AppLanguage::ar);
const AppLocalizations kPl = lookupAppLocalizations(AppLanguage::pl);
const AppLocalizations kPt = lookupAppLocalizations(AppLanguage::pt);
const AppLocalizations kRu = lookupAppLocalizations(AppLanguage::ru);
const AppLocalizations kTr = lookupAppLocalizations(AppLanguage::tr);

// The plural form each language picks, seen through real keys: Polish and
// Russian one/few/many, Arabic's six forms, Portuguese 0 in the one form.
TEST(TranslatedTables, PluralFormsFollowEachLanguage) {
  struct Row {
    std::string name;
    std::string actual;
    std::string expected;
  };
  const Row rows[] = {
      // Russian: 1, 21 one; 2-4, 22 few; 0, 5-20, 25 many.
      {"ru 0", kRu.homeChannelCount(0), "0 каналов"},
      {"ru 1", kRu.homeChannelCount(1), "1 канал"},
      {"ru 2", kRu.homeChannelCount(2), "2 канала"},
      {"ru 4", kRu.homeChannelCount(4), "4 канала"},
      {"ru 5", kRu.homeChannelCount(5), "5 каналов"},
      {"ru 11", kRu.homeChannelCount(11), "11 каналов"},
      {"ru 12", kRu.homeChannelCount(12), "12 каналов"},
      {"ru 21", kRu.homeChannelCount(21), "21 канал"},
      {"ru 22", kRu.homeChannelCount(22), "22 канала"},
      {"ru 25", kRu.homeChannelCount(25), "25 каналов"},
      {"ru 100", kRu.homeChannelCount(100), "100 каналов"},
      {"ru episodes 21", kRu.libraryEpisodeCount(21), "21 серия"},
      {"ru seasons+episodes", kRu.upNextSeriesSeasonsEpisodes(3, 25), "3 сезона · 25 серий"},
      {"ru attempts 1", kRu.pinWrongAttempts(1),
       "Неверный PIN-код. Осталась 1 попытка, после чего придётся подождать."},
      {"ru attempts 3", kRu.pinWrongAttempts(3),
       "Неверный PIN-код. Осталось 3 попытки, после чего придётся подождать."},
      // Polish: only 1 is one; 21 is many; 22-24 few again.
      {"pl 0", kPl.libraryMovieCount(0), "0 filmów"},
      {"pl 1", kPl.libraryMovieCount(1), "1 film"},
      {"pl 2", kPl.libraryMovieCount(2), "2 filmy"},
      {"pl 5", kPl.libraryMovieCount(5), "5 filmów"},
      {"pl 12", kPl.libraryMovieCount(12), "12 filmów"},
      {"pl 14", kPl.libraryMovieCount(14), "14 filmów"},
      {"pl 21", kPl.libraryMovieCount(21), "21 filmów"},
      {"pl 22", kPl.libraryMovieCount(22), "22 filmy"},
      {"pl 25", kPl.libraryMovieCount(25), "25 filmów"},
      {"pl seasons+episodes", kPl.upNextSeriesSeasonsEpisodes(2, 12), "2 sezony · 12 odcinków"},
      {"pl attempts 4", kPl.pinWrongAttempts(4), "Błędny PIN. Pozostały 4 próby, zanim trzeba będzie poczekać."},
      // Portuguese: 0 and 1 take the one form, which writes the count.
      {"pt 0", kPt.homeChannelCount(0), "0 canal"},
      {"pt 1", kPt.homeChannelCount(1), "1 canal"},
      {"pt 2", kPt.homeChannelCount(2), "2 canais"},
      {"pt movies 0", kPt.libraryMovieCount(0), "0 filme"},
      {"pt attempts 1", kPt.pinWrongAttempts(1), "PIN incorreto. Resta 1 tentativa antes de você ter que esperar."},
      // Turkish: a noun after a number stays singular.
      {"tr 0", kTr.homeChannelCount(0), "0 kanal"},
      {"tr 1", kTr.homeChannelCount(1), "1 kanal"},
      {"tr 22", kTr.homeChannelCount(22), "22 kanal"},
      // Arabic: 0 zero, 1 one, 2 two, 3-10 few, 11-99 many, 100-102 other,
      // 103 few again; the zero, one and two forms have no digits.
      {"ar 0", kAr.homeChannelCount(0), "لا توجد قنوات"},
      {"ar 1", kAr.homeChannelCount(1), "قناة واحدة"},
      {"ar 2", kAr.homeChannelCount(2), "قناتان"},
      {"ar 3", kAr.homeChannelCount(3), "3 قنوات"},
      {"ar 10", kAr.homeChannelCount(10), "10 قنوات"},
      {"ar 11", kAr.homeChannelCount(11), "11 قناة"},
      {"ar 99", kAr.homeChannelCount(99), "99 قناة"},
      {"ar 100", kAr.homeChannelCount(100), "100 قناة"},
      {"ar 102", kAr.homeChannelCount(102), "102 قناة"},
      {"ar 103", kAr.homeChannelCount(103), "103 قنوات"},
      {"ar episodes 2", kAr.libraryEpisodeCount(2), "حلقتان"},
      {"ar seasons 11", kAr.librarySeasonCount(11), "11 موسمًا"},
      {"ar seasons+episodes", kAr.upNextSeriesSeasonsEpisodes(2, 5), "موسمان · 5 حلقات"},
      {"ar attempts 2", kAr.pinWrongAttempts(2), "رمز PIN غير صحيح. تتبقى محاولتان قبل أن تضطر إلى الانتظار."},
      {"ar attempts 3", kAr.pinWrongAttempts(3), "رمز PIN غير صحيح. تتبقى 3 محاولات قبل أن تضطر إلى الانتظار."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.actual, r.expected);
  }

  // The interruptions phrase has a zero form everywhere, so 0 never reads
  // as a number of interruptions; the bars select comes first.
  for (const AppLocalizations* l10n : {&kAr, &kPl, &kPt, &kRu, &kTr}) {
    SCOPED_TRACE(std::string(l10n->localeName()));
    const std::string zero = l10n->playerSignalDetail("3", 0);
    EXPECT_EQ(zero.find('0'), std::string::npos) << zero;
    EXPECT_NE(l10n->playerSignalDetail("3", 7).find('7'), std::string::npos);
    EXPECT_NE(zero, l10n->playerSignalDetail("3", 1));
    EXPECT_EQ(l10n->playerSignalDetail("5", 7), l10n->playerSignalDetail("5", 0));
    EXPECT_NE(l10n->playerSignalDetail("1", 7), l10n->playerSignalDetail("5", 7));
  }
}

bool hasAsciiDigit(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

// Every form that more than one count reaches writes the count; only the
// Arabic zero, one and two forms (and one forms that only 1 reaches) are
// phrases. Each count key of each of these tables is rendered over a range
// of counts.
TEST(TranslatedTables, CountFormsWriteTheirCount) {
  using Render = std::function<std::string(const AppLocalizations&, std::int64_t)>;
  const std::pair<const char*, Render> keys[] = {
      {"homeChannelCount", [](const AppLocalizations& l, std::int64_t n) { return l.homeChannelCount(n); }},
      {"libraryItemCount", [](const AppLocalizations& l, std::int64_t n) { return l.libraryItemCount(n); }},
      {"libraryMovieCount", [](const AppLocalizations& l, std::int64_t n) { return l.libraryMovieCount(n); }},
      {"librarySeriesCount", [](const AppLocalizations& l, std::int64_t n) { return l.librarySeriesCount(n); }},
      {"librarySeasonCount", [](const AppLocalizations& l, std::int64_t n) { return l.librarySeasonCount(n); }},
      {"libraryEpisodeCount", [](const AppLocalizations& l, std::int64_t n) { return l.libraryEpisodeCount(n); }},
      {"libraryWatchedCount", [](const AppLocalizations& l, std::int64_t n) { return l.libraryWatchedCount(n); }},
      {"libraryRemainingMinutes",
       [](const AppLocalizations& l, std::int64_t n) { return l.libraryRemainingMinutes(n); }},
      {"upNextSeriesEpisodes", [](const AppLocalizations& l, std::int64_t n) { return l.upNextSeriesEpisodes(n); }},
      // The PIN check never reports 0 attempts left (it locks out instead),
      // so the Portuguese one form may spell 1; only 1 and up are rendered.
      {"pinWrongAttempts", [](const AppLocalizations& l, std::int64_t n) { return l.pinWrongAttempts(n); }},
  };
  const std::int64_t counts[] = {0, 1, 2, 3, 4, 5, 10, 11, 12, 14, 21, 22, 25, 99, 100, 101, 102, 103, 111, 1000};
  for (const AppLocalizations* l10n : {&kAr, &kPl, &kPt, &kRu, &kTr}) {
    const bool arabic = l10n->localeName() == "ar";
    for (const auto& [name, render] : keys) {
      SCOPED_TRACE(std::string(l10n->localeName()) + " " + name);
      std::set<std::string> phrases;
      for (std::int64_t count : counts) {
        if (count == 0 && std::string_view(name) == "pinWrongAttempts") continue;
        SCOPED_TRACE(count);
        const std::string text = render(*l10n, count);
        if (arabic && count <= 2) {
          EXPECT_FALSE(hasAsciiDigit(text)) << text;
          phrases.insert(text);
        } else {
          EXPECT_NE(text.find(std::to_string(count)), std::string::npos) << text;
        }
      }
      // Arabic's zero, one and two forms are different phrases.
      if (arabic) {
        EXPECT_EQ(phrases.size(), std::string_view(name) == "pinWrongAttempts" ? 2u : 3u);
      }
    }
  }
}

// Word order, joins and separators that differ from English.
TEST(TranslatedTables, OrderJoinsAndSeparators) {
  struct Row {
    std::string name;
    std::string actual;
    std::string expected;
  };
  const Row rows[] = {
      // Turkish writes ordinals: the number, a full stop, then the word.
      {"tr commonEpisode", kTr.commonEpisode(7), "7. Bölüm"},
      {"tr commonSeasonEpisode", kTr.commonSeasonEpisode(2, 7), "2. Sezon · 7. Bölüm"},
      {"tr librarySeason", kTr.librarySeason(3), "3. Sezon"},
      {"tr libraryEpisode", kTr.libraryEpisode(12), "12. Bölüm"},
      {"tr episode label", episodePositionLabel({2, 7}, kTr), "2. Sezon · 7. Bölüm"},
      {"tr commonDayLabel", kTr.commonDayLabel("Pazartesi", "12 Ocak"), "12 Ocak Pazartesi"},
      {"tr commonWhenDateTime", kTr.commonWhenDateTime("12 Oca", "20:15"), "12 Oca 20:15"},
      {"tr settingsUpdatesDownloading", kTr.settingsUpdatesDownloading(42), "Güncelleme indiriliyor… %42"},
      {"tr downloadStatusProgress", kTr.downloadStatusProgress(7), "İndiriliyor %7"},
      {"tr downloadStatusConverting", kTr.downloadStatusConverting(7), "Dönüştürülüyor %7"},
      {"tr downloadEngineInstalling", kTr.downloadEngineInstalling(7), "Bileşen indiriliyor… %7"},
      {"tr playerReconnecting", kTr.playerReconnecting(1, 4), "Yeniden bağlanılıyor… deneme 1/4"},
      {"tr playerSkipBack", kTr.playerSkipBack(10), "10 sn geri"},
      {"tr adSkipIn", kTr.adSkipIn(5), "5 sn sonra geç"},
      {"tr libraryRemainingHours", kTr.libraryRemainingHours(2), "2 sa kaldı"},
      {"tr libraryRemainingHoursMinutes", kTr.libraryRemainingHoursMinutes(2, 5), "2 sa 5 dk kaldı"},
      {"tr accountRemoveTitle", kTr.accountRemoveTitle("TV"), "“TV” kaldırılsın mı?"},
      {"tr tvListsAdded", kTr.tvListsAdded("Ev"), "“Ev” eklendi."},
      {"tr accountSignedInAs", kTr.accountSignedInAs("a@b.c"), "a@b.c olarak giriş yapıldı"},
      {"tr guideTimeRange", kTr.guideTimeRange("20:00", "21:30"), "20:00 - 21:30"},
      // Arabic: the Arabic comma, the hyphen, the decoder inside the brackets.
      {"ar commonDayLabel", kAr.commonDayLabel("الاثنين", "12 يناير"), "الاثنين، 12 يناير"},
      {"ar commonWhenToday", kAr.commonWhenToday("20:15"), "اليوم، 20:15"},
      {"ar guideTimeRange", kAr.guideTimeRange("20:00", "21:30"), "20:00 - 21:30"},
      {"ar guideTimeRangeInCategory", kAr.guideTimeRangeInCategory("20:00", "21:30", "أخبار"), "20:00 - 21:30 · أخبار"},
      {"ar engineDecoderHardware", kAr.engineDecoderHardware("vaapi"), "عتادي (GPU · vaapi)"},
      {"ar playerDetachedDetail", kAr.playerDetachedDetail("X"),
       "يتم تشغيل «X» في نافذة منفصلة. أغلقها لتعود إلى المشاهدة هنا."},
      {"ar settingsUpdatesDownloading", kAr.settingsUpdatesDownloading(42), "جارٍ تنزيل التحديث… 42%"},
      {"ar accountDevicesTitle", kAr.accountDevicesTitle(2, 5), "الأجهزة (2 من 5)"},
      // Russian and Polish keep the en dash; Portuguese a hyphen.
      {"ru guideTimeRange", kRu.guideTimeRange("20:00", "21:30"), "20:00 – 21:30"},
      {"pl guideTimeRange", kPl.guideTimeRange("20:00", "21:30"), "20:00 – 21:30"},
      {"pt guideTimeRange", kPt.guideTimeRange("20:00", "21:30"), "20:00 - 21:30"},
      // The date and the time: " в " in Russian, " às " in Portuguese.
      {"ru commonWhenDateTime", kRu.commonWhenDateTime("12 янв.", "20:15"), "12 янв. в 20:15"},
      {"pt commonWhenDateTime", kPt.commonWhenDateTime("12 de jan.", "20:15"), "12 de jan. às 20:15"},
      {"pl commonWhenDateTime", kPl.commonWhenDateTime("12 sty", "20:15"), "12 sty 20:15"},
      // Names first where the language puts them first.
      {"ru tvListsAdded", kRu.tvListsAdded("Дом"), "«Дом» добавлен."},
      {"pt tvListsAdded", kPt.tvListsAdded("Casa"), "“Casa” adicionada."},
      {"pl tvListsAdded", kPl.tvListsAdded("Dom"), "Dodano „Dom”."},
      // The joins shared by every language.
      {"ru libraryHistoryEntrySeen", kRu.libraryHistoryEntrySeen("Фильм", "Сегодня, 20:15", "Просмотрено"),
       "Фильм · Сегодня, 20:15 · Просмотрено"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.actual, r.expected);
  }
}

// Numbers with the table's own decimal pattern; plain digits elsewhere,
// Arabic included.
TEST(TranslatedTables, NumbersFollowTheTablesLocale) {
  for (const AppLocalizations* l10n : {&kAr, &kPl, &kPt, &kRu, &kTr}) {
    SCOPED_TRACE(std::string(l10n->localeName()));
    EXPECT_NE(l10n->downloadFailureHttp(404).find("404"), std::string::npos);
    EXPECT_NE(l10n->accountLimitTitle(5).find('5'), std::string::npos);
    EXPECT_NE(l10n->homeRuntimeHoursMinutes(1, 35).find("35"), std::string::npos);
  }
  EXPECT_EQ(kPt.playerSignalBuffer(3), "Buffer: 3,0 s");
  EXPECT_EQ(kPl.playerSignalBuffer(12.34), "Bufor: 12,3 s");
  EXPECT_EQ(kRu.playerSignalBuffer(3), "Буфер: 3,0 с");
  EXPECT_EQ(kTr.playerSignalTuning(1.25), "Otomatik ayar: kesintiden sonra 1,3 sn bekler");
  EXPECT_EQ(kPt.homeLoadChannels(12500), "Canais encontrados: 12.500");
  EXPECT_EQ(kTr.homeLoadChannels(12500), "Bulunan kanallar: 12.500");
  // Polish and Russian group with a no-break space; Arabic keeps Latin digits.
  EXPECT_EQ(kPl.homeLoadChannels(12500), "Znalezione kanały: 12\u00a0500");
  EXPECT_EQ(kRu.homeLoadChannels(12500), "Найдено каналов: 12\u00a0500");
  EXPECT_EQ(kAr.homeLoadChannels(12500), "القنوات التي تم العثور عليها: 12,500");
  EXPECT_EQ(kAr.playerSignalBuffer(3), "المخزن المؤقت: 3.0 ث");
}

// Track labels in these tables: the language name in the table's language,
// dropped titles compared without case in any script.
TEST(TranslatedTables, TrackLabels) {
  using labels::ChannelLayout;
  using labels::TrackDescription;
  struct Row {
    const AppLocalizations* l10n;
    TrackDescription track;
    std::string expected;
  };
  const Row rows[] = {
      {&kRu, {"ru", "русский", std::nullopt, 1}, "Русский"},
      {&kRu, {"en", "Director", ChannelLayout::mono, 1}, "Английский · Director · моно"},
      {&kRu, {std::nullopt, std::nullopt, std::nullopt, 2}, "Дорожка 2"},
      {&kAr, {"ar", "العربية", ChannelLayout::surround51, 1}, "العربية · 5.1"},
      {&kAr, {"fr", std::nullopt, ChannelLayout::mono, 1}, "الفرنسية · أحادي"},
      {&kTr, {"tr", "TÜRKÇE", std::nullopt, 1}, "Türkçe"},
      {&kPl, {"de", std::nullopt, std::nullopt, 1}, "Niemiecki"},
      {&kPt, {"xx", std::nullopt, std::nullopt, 1}, "xx"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(trackDescriptionLabel(r.track, *r.l10n), r.expected);
  }
}

}  // namespace
}  // namespace tavero
