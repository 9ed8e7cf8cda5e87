/*
 * Checks how player preferences pass through a string key-value store and how the engine order
 * responds to its inputs. Several cases put raw text straight into the store and read it back
 * through PlayerPreferences, which tests parsing apart from the setters and requires getters to
 * reflect the store's current contents. Listener calls are compared as running totals, so adding
 * or moving a setter call changes the later expected counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/engine_policy.h"
#include "player/player_preferences.h"

namespace tavero {
namespace {

class PlayerPreferencesTest : public ::testing::Test {
 protected:
  MemoryStore store;
  // Must stay declared after store: members are built in declaration order, and this one takes the
  // store's address.
  PlayerPreferences preferences{&store};
  int notified = 0;
  void SetUp() override {
    preferences.addListener([this] { ++notified; });
  }
};

TEST_F(PlayerPreferencesTest, SettersWriteThenNotify) {
  EXPECT_EQ(preferences.fit(), VideoFit::original);
  preferences.setFit(VideoFit::zoom);
  EXPECT_EQ(store.getString("player_fit"), "zoom");
  EXPECT_EQ(preferences.fit(), VideoFit::zoom);
  // Matching is case-sensitive, and unknown text falls back to original rather than keeping the
  // earlier zoom. Writing to the store directly raises no notification.
  store.setString("player_fit", "Zoom");
  EXPECT_EQ(preferences.fit(), VideoFit::original);

  EXPECT_EQ(preferences.audioLanguage(), std::nullopt);
  preferences.setAudioLanguage("es");
  preferences.setSubtitleLanguage("off");
  EXPECT_EQ(preferences.audioLanguage(), "es");
  EXPECT_EQ(preferences.subtitleLanguage(), "off");
  // One call each from setFit, setAudioLanguage and setSubtitleLanguage.
  EXPECT_EQ(notified, 3);

  EXPECT_TRUE(preferences.autoplayNext());
  // Unrecognised text leaves autoplay on, as an absent key does; even "OFF" and "no" do not
  // disable it.
  for (const char* value : {"on", "", "OFF", "no"}) {
    store.setString("player_autoplay_next", value);
    EXPECT_TRUE(preferences.autoplayNext()) << value;
  }
  preferences.setAutoplayNext(false);
  EXPECT_EQ(store.getString("player_autoplay_next"), "off");
  EXPECT_FALSE(preferences.autoplayNext());
  EXPECT_EQ(notified, 4);
}

TEST_F(PlayerPreferencesTest, AppLocaleIsABareSupportedLanguage) {
  struct Row {
    std::optional<std::string_view> stored;
    std::optional<std::string> locale;
  };
  // Region tags are rejected, not trimmed: "pt-BR" gives no locale although "pt" is accepted.
  const Row rows[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"system", std::nullopt},
      {"pt", "pt"},
      {"ar", "ar"},
      {"pt-BR", std::nullopt},
      {"pt_BR", std::nullopt},
      {"ja", std::nullopt},
      {"PT", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored ? std::string(*row.stored) : "(absent)");
    if (row.stored) {
      store.setString("app_language", *row.stored);
    } else {
      // The rows share one store, so removing the key keeps the absent case valid wherever it
      // stands in the table.
      store.remove("app_language");
    }
    EXPECT_EQ(preferences.appLocale(), row.locale);
  }
  preferences.setAppLocale("de");
  EXPECT_EQ(preferences.appLocale(), "de");
  preferences.setAppLocale(std::nullopt);
  // Clearing the locale stores the word "system" instead of removing the key; the table above
  // shows that it reads back as nullopt.
  EXPECT_EQ(store.getString("app_language"), "system");
  EXPECT_EQ(notified, 2);
}

// Counts the writes of one key, to tell "wrote the same value" from "did
// not write".
class CountingStore final : public KeyValueStore {
 public:
  std::optional<std::string> getString(std::string_view key) const override { return inner.getString(key); }
  void setString(std::string_view key, std::string_view value) override {
    ++writes;
    inner.setString(key, value);
  }
  void remove(std::string_view key) override { inner.remove(key); }
  // Public so that a test can seed data without raising the write count.
  MemoryStore inner;
  int writes = 0;
};

TEST(PlayerPreferencesHosts, RememberedHostsKeepTheNewestTwenty) {
  CountingStore store;
  PlayerPreferences preferences(&store);
  int notified = 0;
  preferences.addListener([&] { ++notified; });

  // Empty entries are skipped and the repeated a.tv keeps its first position.
  store.inner.setString("player_mpv_hosts_v2", ",a.tv,,b.tv,a.tv,");
  EXPECT_EQ(preferences.mpvFirstHosts(), (std::vector<std::string>{"a.tv", "b.tv"}));

  preferences.setMpvFirst("a.tv", true);   // already there
  preferences.setMpvFirst("c.tv", false);  // not there
  preferences.setMpvFirst("", true);
  EXPECT_EQ(store.writes, 0);

  // The new text is built from the parsed list, so the stray commas and the duplicate disappear
  // along with a.tv.
  preferences.setMpvFirst("a.tv", false);
  EXPECT_EQ(store.getString("player_mpv_hosts_v2"), "b.tv");
  // With b.tv already stored, the twentieth addition makes 21 entries, one over the limit, so the
  // front one goes.
  for (int i = 0; i < 20; ++i) preferences.setMpvFirst("h" + std::to_string(i) + ".tv", true);
  const auto hosts = preferences.mpvFirstHosts();
  ASSERT_EQ(hosts.size(), 20u);
  EXPECT_EQ(hosts.front(), "h0.tv");  // b.tv, the oldest, was dropped
  EXPECT_EQ(hosts.back(), "h19.tv");
  // Host changes reach the store without calling listeners, unlike the setters tested above.
  EXPECT_EQ(notified, 0);
}

TEST(PlayerPreferencesDefaults, OwnStoreStartsEmptyAndIsPrivate) {
  PlayerPreferences first;
  PlayerPreferences second;
  first.setFit(VideoFit::stretch);
  EXPECT_EQ(first.fit(), VideoFit::stretch);
  EXPECT_EQ(second.fit(), VideoFit::original);
  EXPECT_EQ(first.enginePreference(), EnginePreference::automatic);
}

TEST(EnginePolicy, PreferenceNamesAndTheOneCandidateOrder) {
  struct Row {
    std::optional<std::string_view> text;
    EnginePreference preference;
  };
  const Row rows[] = {{"auto", EnginePreference::automatic}, {"mpv", EnginePreference::mpv},
                      {"system", EnginePreference::system},  {"MPV", EnginePreference::automatic},
                      {"", EnginePreference::automatic},     {std::nullopt, EnginePreference::automatic}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text ? std::string(*row.text) : "(none)");
    EXPECT_EQ(parseEnginePreference(row.text), row.preference);

    EngineOrderInputs inputs;
    inputs.preference = row.preference;
    inputs.live = true;
    inputs.host = "a.tv";
    inputs.mpvFirstHosts = {"a.tv"};
    inputs.lite = true;
    // The same single engine is expected for every row, even when the preference is system.
    EXPECT_EQ(engineOrder(inputs), std::vector<EngineKind>{EngineKind::mpv});
    // A failed engine is moved last, never dropped.
    inputs.failed = {EngineKind::mpv};
    // With one candidate, last place is also first, so the failed mpv is still returned and the
    // list never becomes empty.
    EXPECT_EQ(engineOrder(inputs), std::vector<EngineKind>{EngineKind::mpv});
  }
  EXPECT_EQ(engineCandidates(PlatformFamily::other).size(), 1u);
}

}  // namespace
}  // namespace tavero
