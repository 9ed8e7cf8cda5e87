// The information pane and channel rows of the home: event status lines of
// channels whose schedule comes from their names (across midnight and days,
// in two time zones, with a fixed clock), the pane's programme lines, time
// lines and pictures, the channel count in languages with different plural
// rules, the pop-out badge, and the alignment that keeps a name from outside
// in its own direction.

#include <gtest/gtest.h>

#include <QString>

#include <set>
#include <string>

#include "glue/text_direction.h"
#include "home_state_harness.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "screens/home_screen_state.h"
#include "support/qt_wait.h"
#include "support/scoped_time_zone.h"
#include "util/iso_time.h"
#include "widgets/channel_info_lines.h"
#include "widgets/home_list_model.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;

Instant at(const char* iso) { return *parseIsoDateTime(iso); }

Programme programme(const char* start, const char* stop, const char* title, bool derived) {
  Programme p{at(start), at(stop), title, {}, {}, {}, derived};
  return p;
}

// One guide channel "sport" (the playlist channel "Sport" by its tvg-id).
EpgGuide guideOf(std::vector<Programme> list, std::optional<std::string> icon = std::nullopt) {
  EpgGuide::ChannelMap channels;
  EpgGuide::ProgrammeMap programmes;
  channels.put("sport", EpgChannel{"sport", {"Sport"}, std::move(icon)});
  EpgGuide::ProgrammeList programmeList;
  for (Programme& p : list) programmeList.push_back(std::move(p));
  programmes.put("sport", std::move(programmeList));
  return EpgGuide(std::move(channels), std::move(programmes));
}

Channel sportChannel(std::optional<std::string_view> logo = std::nullopt) {
  Channel::Fields fields;
  fields.tvgId = "sport";
  fields.logo = logo;
  return Channel("Sport", "http://h.test/live/u/p/1.ts", fields);
}

const AppLocalizations& english() {
  static const AppLocalizations l10n = lookupAppLocalizations(AppLanguage::en);
  return l10n;
}

TEST(EventStatusTest, LiveTodayTomorrowLaterAndEndedByLocalCalendarDate) {
  // The clock stands at 22:30 UTC on Saturday 14 March 2026: 22:30 in UTC,
  // already 07:30 on Sunday in UTC+9. Each row is one derived programme.
  const Instant now = at("2026-03-14T22:30:00Z");
  struct Row {
    const char* zone;
    const char* start;
    const char* stop;
    std::optional<EventStatus> status;
  };
  const Row rows[] = {
      // Starting exactly now is live; stopping exactly now has ended.
      {"UTC0", "2026-03-14T22:30:00Z", "2026-03-14T23:30:00Z", EventStatus{true, "Live now · until 23:30"}},
      {"UTC0", "2026-03-14T21:30:00Z", "2026-03-14T22:30:00Z", EventStatus{false, "Ended at 22:30"}},
      {"UTC0", "2026-03-14T23:45:00Z", "2026-03-15T00:45:00Z", EventStatus{false, "Starts today at 23:45"}},
      // Past midnight: tomorrow, whether 1 h 45 or 25 h 29 ahead.
      {"UTC0", "2026-03-15T00:15:00Z", "2026-03-15T01:15:00Z", EventStatus{false, "Starts tomorrow at 00:15"}},
      {"UTC0", "2026-03-15T23:59:00Z", "2026-03-16T00:59:00Z", EventStatus{false, "Starts tomorrow at 23:59"}},
      {"UTC0", "2026-03-16T00:00:00Z", "2026-03-16T01:00:00Z", EventStatus{false, "Starts Monday, Mar 16 at 00:00"}},
      // The same instants in UTC+9, where it is Sunday morning already.
      {"JST-9", "2026-03-14T22:30:00Z", "2026-03-14T23:30:00Z", EventStatus{true, "Live now · until 08:30"}},
      {"JST-9", "2026-03-14T23:45:00Z", "2026-03-15T00:45:00Z", EventStatus{false, "Starts today at 08:45"}},
      {"JST-9", "2026-03-15T14:59:00Z", "2026-03-15T15:59:00Z", EventStatus{false, "Starts today at 23:59"}},
      {"JST-9", "2026-03-15T15:00:00Z", "2026-03-15T16:00:00Z", EventStatus{false, "Starts tomorrow at 00:00"}},
      {"JST-9", "2026-03-16T14:00:00Z", "2026-03-16T15:00:00Z", EventStatus{false, "Starts tomorrow at 23:00"}},
      {"JST-9", "2026-03-16T15:00:00Z", "2026-03-16T16:00:00Z", EventStatus{false, "Starts Tuesday, Mar 17 at 00:00"}},
      {"JST-9", "2026-03-14T20:00:00Z", "2026-03-14T21:00:00Z", EventStatus{false, "Ended at 06:00"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.zone) + " " + row.start);
    const test::ScopedTimeZone zone(row.zone);
    const EpgGuide guide = guideOf({programme(row.start, row.stop, "Final", true)});
    EXPECT_EQ(eventStatus(english(), &guide, sportChannel(), now), row.status);
  }
}

TEST(EventStatusTest, OnlyDerivedProgrammesCountInTheirOrder) {
  const test::ScopedTimeZone zone("UTC0");
  const Instant now = at("2026-03-14T22:30:00Z");
  // A feed programme on now does not make the event live; the first future
  // derived one decides, not a later one.
  const EpgGuide mixed = guideOf({programme("2026-03-14T20:00:00Z", "2026-03-14T21:00:00Z", "Earlier", true),
                                  programme("2026-03-14T22:00:00Z", "2026-03-14T23:00:00Z", "Feed", false),
                                  programme("2026-03-14T23:00:00Z", "2026-03-14T23:30:00Z", "Next", true),
                                  programme("2026-03-15T10:00:00Z", "2026-03-15T11:00:00Z", "Later", true)});
  EXPECT_EQ(eventStatus(english(), &mixed, sportChannel(), now), (EventStatus{false, "Starts today at 23:00"}));
  // The last of several past events gives the end time.
  const EpgGuide past = guideOf({programme("2026-03-14T18:00:00Z", "2026-03-14T19:00:00Z", "A", true),
                                 programme("2026-03-14T20:00:00Z", "2026-03-14T21:15:00Z", "B", true)});
  EXPECT_EQ(eventStatus(english(), &past, sportChannel(), now), (EventStatus{false, "Ended at 21:15"}));
  // No status: feed programmes only, an unknown channel, no guide.
  const EpgGuide feed = guideOf({programme("2026-03-14T22:00:00Z", "2026-03-14T23:00:00Z", "Feed", false)});
  EXPECT_EQ(eventStatus(english(), &feed, sportChannel(), now), std::nullopt);
  EXPECT_EQ(eventStatus(english(), &mixed, Channel("Other", "http://h.test/live/u/p/9.ts"), now), std::nullopt);
  EXPECT_EQ(eventStatus(english(), nullptr, sportChannel(), now), std::nullopt);
  // Another language words it its own way.
  const AppLocalizations turkish = lookupAppLocalizations(AppLanguage::tr);
  EXPECT_EQ(eventStatus(turkish, &past, sportChannel(), now), (EventStatus{false, "21:15 saatinde sona erdi"}));
}

TEST(ChannelInfoLinesTest, TimeLinesUseEachLanguagesSeparatorAndIsolateTheCategory) {
  const test::ScopedTimeZone zone("UTC0");
  Programme plain = programme("2026-03-14T20:00:00Z", "2026-03-14T21:30:00Z", "Show", false);
  Programme news = plain;
  news.category = GuideText("News");
  Programme arabicCategory = plain;
  arabicCategory.category = GuideText("أخبار");
  struct Row {
    AppLanguage language;
    const Programme* programme;
    std::string line;
  };
  const Row rows[] = {
      {AppLanguage::en, &plain, "20:00 – 21:30"},
      {AppLanguage::en, &news, "20:00 – 21:30 · \u2068News\u2069"},
      {AppLanguage::en, &arabicCategory, "20:00 – 21:30 · \u2068أخبار\u2069"},
      {AppLanguage::ru, &plain, "20:00 – 21:30"},
      {AppLanguage::ar, &plain, "20:00 - 21:30"},
      {AppLanguage::ar, &news, "20:00 - 21:30 · \u2068News\u2069"},
      {AppLanguage::tr, &plain, "20:00 - 21:30"},
      {AppLanguage::es, &plain, "20:00 - 21:30"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(programmeTimeLine(lookupAppLocalizations(row.language), *row.programme), row.line);
  }
}

TEST(ChannelInfoLinesTest, ProgrammeNowAndNextWithPictureNoteAndHeading) {
  const test::ScopedTimeZone zone("UTC0");
  const Instant now = at("2026-03-14T20:30:00Z");
  Programme on = programme("2026-03-14T20:00:00Z", "2026-03-14T21:00:00Z", "Match", true);
  on.category = GuideText("Sports");
  on.description = GuideText("  The final.  ");
  const Programme next = programme("2026-03-14T21:00:00Z", "2026-03-14T22:00:00Z", "Replay", false);

  // A derived programme without a picture: the logo fits in its place, the
  // estimated-schedule note shows.
  const EpgGuide guide = guideOf({on, next});
  const HomeGuideLines lines =
      liveInfoLines(english(), &guide, EpgPhase::ready, false, sportChannel("http://img.test/sport.png"), now);
  EXPECT_TRUE(lines.hasNow);
  EXPECT_EQ(lines.nowTitle, QStringLiteral("Match"));
  EXPECT_EQ(lines.nowTime, QString::fromUtf8("20:00 – 21:00 · \u2068Sports\u2069"));
  EXPECT_EQ(lines.nowDescription, QStringLiteral("The final."));
  EXPECT_EQ(lines.nowNote, QStringLiteral("Schedule taken from the channel name; the end time is an estimate."));
  EXPECT_EQ(lines.nowImage, QStringLiteral("http://img.test/sport.png"));
  EXPECT_FALSE(lines.nowImageCovers);
  EXPECT_DOUBLE_EQ(lines.progress, 0.5);
  EXPECT_TRUE(lines.hasNext);
  EXPECT_EQ(lines.nextHeading, QString::fromUtf8("UP NEXT · 21:00"));
  EXPECT_EQ(lines.nextTitle, QStringLiteral("Replay"));

  // A feed programme with a picture of its own covers the box; a blank one
  // falls back to the logo, which falls back to the guide channel's icon.
  struct Row {
    std::optional<std::string> programmeIcon;
    std::optional<std::string_view> channelLogo;
    QString image;
    bool covers;
  };
  const Row rows[] = {
      {"http://img.test/match.jpg", "http://img.test/sport.png", "http://img.test/match.jpg", true},
      {"   ", "http://img.test/sport.png", "http://img.test/sport.png", false},
      {std::nullopt, std::nullopt, "http://img.test/guide-icon.png", false},
      {"file:///etc/passwd", std::nullopt, "http://img.test/guide-icon.png", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.image.toStdString());
    Programme feed = programme("2026-03-14T20:00:00Z", "2026-03-14T21:00:00Z", "News", false);
    if (row.programmeIcon) feed.iconUrl = GuideText(*row.programmeIcon);
    const EpgGuide withIcon = guideOf({feed}, "http://img.test/guide-icon.png");
    const HomeGuideLines l =
        liveInfoLines(english(), &withIcon, EpgPhase::ready, false, sportChannel(row.channelLogo), now);
    EXPECT_EQ(l.nowImage, row.image);
    EXPECT_EQ(l.nowImageCovers, row.covers);
    EXPECT_TRUE(l.nowNote.isEmpty());
    EXPECT_FALSE(l.hasNext);
  }
  EXPECT_EQ(firstUrl(QStringLiteral("  "), QStringLiteral(" http://a.test/x.png ")),
            QStringLiteral("http://a.test/x.png"));
  EXPECT_EQ(firstUrl(QString(), QStringLiteral(" ")), QString());
}

TEST(ChannelInfoLinesTest, WithoutAProgrammeOnNowTheGuidePhaseChoosesTheLine) {
  const Instant now = at("2026-03-14T20:30:00Z");
  const EpgGuide empty = guideOf({});
  struct Row {
    EpgPhase phase;
    bool derivedOnly;
    const EpgGuide* guide;
    QString message;
  };
  const Row rows[] = {
      {EpgPhase::loading, false, nullptr, "Loading the TV guide…"},
      {EpgPhase::ready, false, &empty, "There’s no information for this channel."},
      {EpgPhase::ready, true, &empty, "This channel doesn’t include its schedule in its name."},
      {EpgPhase::unavailable, false, nullptr, "This playlist has no TV guide."},
      {EpgPhase::idle, false, nullptr, "This playlist has no TV guide."},
      {EpgPhase::error, false, nullptr, "This playlist has no TV guide."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message.toStdString());
    const HomeGuideLines lines = liveInfoLines(english(), row.guide, row.phase, row.derivedOnly, sportChannel(), now);
    EXPECT_FALSE(lines.hasNow);
    EXPECT_FALSE(lines.hasNext);
    EXPECT_EQ(lines.message, row.message);
  }
}

TEST(ChannelCountTest, PluralFormsOfEnglishRussianAndArabic) {
  struct Row {
    AppLanguage language;
    std::int64_t count;
    std::string text;
  };
  const Row rows[] = {
      {AppLanguage::en, 0, "0 channels"},    {AppLanguage::en, 1, "1 channel"},
      {AppLanguage::en, 2, "2 channels"},    {AppLanguage::en, 1000, "1000 channels"},
      {AppLanguage::ru, 1, "1 канал"},       {AppLanguage::ru, 3, "3 канала"},
      {AppLanguage::ru, 5, "5 каналов"},     {AppLanguage::ru, 11, "11 каналов"},
      {AppLanguage::ru, 21, "21 канал"},     {AppLanguage::ru, 24, "24 канала"},
      {AppLanguage::ar, 0, "لا توجد قنوات"}, {AppLanguage::ar, 1, "قناة واحدة"},
      {AppLanguage::ar, 2, "قناتان"},        {AppLanguage::ar, 3, "3 قنوات"},
      {AppLanguage::ar, 10, "10 قنوات"},     {AppLanguage::ar, 11, "11 قناة"},
      {AppLanguage::ar, 100, "100 قناة"},    {AppLanguage::ar, 103, "103 قنوات"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(lookupAppLocalizations(row.language).homeChannelCount(row.count), row.text);
  }
}

TEST(TextDirectionTest, FirstStrongCharacterDecidesTheEdgeANameStartsAt) {
  struct Row {
    QString text;
    WritingDirection direction;
  };
  const Row rows[] = {
      {"XXX | ADULTS 18+", WritingDirection::leftToRight},
      {"Classic Rock <Live>", WritingDirection::leftToRight},
      {"18+ XXX", WritingDirection::leftToRight},
      {QString::fromUtf8("قناة Rock"), WritingDirection::rightToLeft},
      {QString::fromUtf8("123 - قناة"), WritingDirection::rightToLeft},
      {QString::fromUtf8("שלום World"), WritingDirection::rightToLeft},
      {QString::fromUtf8("Новости"), WritingDirection::leftToRight},
      {"", WritingDirection::neutral},
      {"123 | +18 (42) &%", WritingDirection::neutral},
      // What an isolate encloses does not count for the paragraph.
      {QString::fromUtf8("\u2068قناة\u2069 News"), WritingDirection::leftToRight},
      {QString::fromUtf8("\u2066News\u2069"), WritingDirection::neutral},
      // A letter outside the basic plane (Adlam is right to left).
      {QString::fromUtf8("\U0001E900 x"), WritingDirection::rightToLeft},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    EXPECT_EQ(firstStrongDirection(row.text), row.direction);
  }
  // Qt Quick mirrors an explicit alignment in a mirrored layout: a Latin
  // name in the Arabic layout asks for the right so that it shows at the
  // left; a neutral one starts where the interface's lines start.
  EXPECT_EQ(ownTextAlignment(u"XXX | ADULTS 18+", true), Qt::AlignRight);
  EXPECT_EQ(ownTextAlignment(u"XXX | ADULTS 18+", false), Qt::AlignLeft);
  EXPECT_EQ(ownTextAlignment(QString::fromUtf8("قناة"), true), Qt::AlignLeft);
  EXPECT_EQ(ownTextAlignment(QString::fromUtf8("قناة"), false), Qt::AlignRight);
  EXPECT_EQ(ownTextAlignment(u"123", true), Qt::AlignLeft);
  EXPECT_EQ(ownTextAlignment(u"123", false), Qt::AlignLeft);
  EXPECT_EQ(isolateText(QStringLiteral("News")), QString::fromUtf8("\u2068News\u2069"));
  EXPECT_EQ(isolateText(QString()), QString());
}

// Pop-out windows are other processes; this stands in for their launcher
// and only keeps the set of URLs playing in them.
class WindowsInTest final : public PopOutLauncher {
 public:
  void open(const Channel& channel, Duration, Done done) override {
    auto urls = channels.value();
    urls.insert(std::string(channel.url()));
    channels.set(std::move(urls));
    done(nullptr);
  }
  Observable<std::set<std::string>>& openChannels() override { return channels; }
  void dispose() override {}
  Observable<std::set<std::string>> channels;
};

const char* kLive =
    "#EXTM3U\n"
    "#EXTINF:-1 tvg-chno=\"7\" group-title=\"News\",Alpha\nhttp://h.test/live/u/p/1.ts\n"
    "#EXTINF:-1 group-title=\"News\",Beta\nhttp://h.test/live/u/p/2.ts\n";

class DetachedBadgeTest : public test::HomeStateHarness {
 protected:
  void SetUp() override {
    popOut = std::make_unique<WindowsInTest>();
    startHome(kLive);
    state.playback()->usePopOut(popOut.get());
  }
  WindowsInTest& windows() { return static_cast<WindowsInTest&>(*popOut); }
  bool badge() const { return state.playback()->hasCurrent() && state.playback()->currentDetached(); }
  QString subtitle(int row) const {
    HomeListModel& list = *state.browse()->list();
    return list.data(list.index(row), HomeListModel::SubtitleRole).toString();
  }
  QString starKey(int row) const {
    HomeListModel& list = *state.browse()->list();
    return list.data(list.index(row), HomeListModel::ContentKeyRole).toString();
  }
};

TEST_F(DetachedBadgeTest, TheBadgeMarksOnlyTheCurrentItemWhileItsWindowIsOpen) {
  ASSERT_EQ(state.browse()->list()->rowCount(), 2);
  // Nothing plays: no badge, even with a window open.
  windows().channels.set({"http://h.test/live/u/p/1.ts"});
  EXPECT_FALSE(badge());
  EXPECT_EQ(subtitle(0), QStringLiteral("In another window"));
  windows().channels.set({});
  EXPECT_EQ(subtitle(0), QStringLiteral("Channel 7"));
  EXPECT_EQ(subtitle(1), QString());
  EXPECT_EQ(starKey(0).toStdString(), contentKeyOfUrl("http://h.test/live/u/p/1.ts"));

  state.browse()->activateRow(0);
  clock.runDue();
  ASSERT_TRUE(state.playback()->hasCurrent());
  EXPECT_FALSE(badge());
  // Another item's window does not mark this one.
  windows().channels.set({"http://h.test/live/u/p/2.ts"});
  EXPECT_FALSE(badge());
  EXPECT_EQ(subtitle(1), QStringLiteral("In another window"));
  // Moving it to a window marks it, and its row says so.
  state.playback()->openInWindow();
  EXPECT_TRUE(badge());
  EXPECT_EQ(subtitle(0), QStringLiteral("In another window"));
  // The window closes: the mark goes.
  windows().channels.set({});
  EXPECT_FALSE(badge());
  EXPECT_EQ(subtitle(0), QStringLiteral("Channel 7"));
}

}  // namespace
}  // namespace tavero
