/*
 * Connects the home session to the player views: it makes the player and the pop-out launcher on
 * first use, and turns channels, offers and favourites into values QML can read. The session owns
 * the current item and the playing state, so most calls read from it or pass through to it. Items
 * that come back from a view carry only a name and a URL; itemOf looks them up in the browse
 * state's index before anything acts on them. Window changes travel from the launcher's set of
 * open channels through onDetachedChanged into the session.
 */
#include "screens/home_playback_state.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantList>

#include <algorithm>
#include <chrono>

#include "app/application_player_setup.h"
#include "app/download_controller.h"
#include "app/net_image_provider.h"
#include "glue/qt_text.h"
#include "glue/qt_time.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "player/default_player.h"
#include "player/platform_engines.h"
#include "player/player_state_log.h"
#include "screens/home_playback.h"
#include "screens/home_screen_state.h"
#include "util/log.h"
#include "util/redact.h"
#include "widgets/channel_info_lines.h"

namespace tavero {

namespace {

QVariant optionalText(const std::optional<std::string>& text) { return text ? QVariant(toQString(*text)) : QVariant(); }

QVariantMap itemMap(const Channel& channel) {
  QVariantMap map;
  map.insert(QStringLiteral("name"), toQString(channel.name()));
  map.insert(QStringLiteral("url"), toQString(channel.url()));
  return map;
}

// An absent value is stored as an invalid QVariant, so the map has the same keys for each offer.
// The position is nested: season 2, episode 5 becomes season 2 and number 5 in a map of its own,
// and without a season only the number is valid there.
QVariantMap offerMap(const UpNext& offer) {
  QVariantMap map;
  map.insert(QStringLiteral("next"), offer.next ? QVariant(itemMap(*offer.next)) : QVariant());
  map.insert(QStringLiteral("title"), optionalText(offer.title));
  if (offer.position) {
    QVariantMap position;
    position.insert(QStringLiteral("season"), offer.position->season ? QVariant(*offer.position->season) : QVariant());
    position.insert(QStringLiteral("number"), offer.position->number);
    map.insert(QStringLiteral("position"), position);
  } else {
    map.insert(QStringLiteral("position"), QVariant());
  }
  map.insert(QStringLiteral("subtitle"), optionalText(offer.subtitle));
  map.insert(QStringLiteral("imageUrl"), webImageUrl(offer.imageUrl));
  QVariantList suggestions;
  for (const UpNextSuggestion& s : offer.suggestions) {
    QVariantMap one;
    one.insert(QStringLiteral("channel"), itemMap(s.channel));
    one.insert(QStringLiteral("title"), toQString(s.title));
    one.insert(QStringLiteral("subtitle"), optionalText(s.subtitle));
    one.insert(QStringLiteral("imageUrl"), webImageUrl(s.imageUrl));
    one.insert(QStringLiteral("isSeries"), s.isSeries);
    one.insert(QStringLiteral("seasonCount"), s.seasonCount);
    one.insert(QStringLiteral("episodeCount"), s.episodeCount);
    suggestions.push_back(one);
  }
  map.insert(QStringLiteral("suggestions"), suggestions);
  return map;
}

}  // namespace

// Takes either a HomeItem, as current() returns, or a map with name and url, as itemMap builds. A
// value that converts to neither gives two empty strings, and upNextFor, favoriteFor and playItem
// read an empty URL as no item.
HomeItemRef homeItemRef(const QVariant& item) {
  if (item.metaType() == QMetaType::fromType<HomeItem>()) {
    const auto* value = static_cast<const HomeItem*>(item.constData());
    return {value->name, value->url};
  }
  const QVariantMap map = item.toMap();
  return {map.value(QStringLiteral("name")).toString(), map.value(QStringLiteral("url")).toString()};
}

HomePlaybackState::HomePlaybackState(HomeScreenState& home) : QObject(&home), home_(home) {}

// The order matters: a launcher destroyed earlier is forgotten before it can be touched, then the
// listener, which captures this, is removed while the launcher still works. Only a launcher that
// popOut() made itself is disposed; one handed in belongs to its giver.
HomePlaybackState::~HomePlaybackState() {
  if (popOutGone()) popOut_ = nullptr;
  if (popOut_ != nullptr && popOutListener_ != 0) popOut_->openChannels().unlisten(popOutListener_);
  if (ownPopOut_) popOut_->dispose();
}

// The player is built on the first call, so a player handed to usePlayer before that takes its
// place and the platform engine is never created here.
PlayerControllerObject* HomePlaybackState::player() {
  if (!player_) {
    // The application's player settings and lite flag (start-up's); a home
    // made without them (tests) keeps its settings in memory.
    const ApplicationPlayerSetup setup = applicationPlayerSetup();
    PlatformPlayerOptions options;
    options.preferences = setup.preferences;
    options.lite = setup.lite;
    options.adGate = setup.adGate;
    usePlayer(createPlatformPlayer(platformEngineFactory(), options));
    logPlayerState(*player_);
  }
  return player_.get();
}

void HomePlaybackState::usePlayer(std::unique_ptr<PlayerControllerObject> player) {
  // The first player stays for good; a later one is destroyed on return, because the parameter
  // owns it.
  if (player_) return;
  player_ = std::move(player);
  // The session watches it from now on (an item that ends is saved at once).
  (void)home_.session().player();
}

void HomePlaybackState::usePopOut(PopOutLauncher* launcher) {
  if (popOut_ != nullptr || launcher == nullptr) return;
  popOut_ = launcher;
  // A launcher that is also a QObject can be watched for destruction. The flag records whether
  // that was possible, since a null pointer alone could mean either a destroyed launcher or one
  // that never was a QObject; popOutGone() needs the difference.
  popOutAlive_ = dynamic_cast<QObject*>(launcher);
  popOutTracked_ = !popOutAlive_.isNull();
  // Windows may already be open when the launcher arrives, and the listener is only registered
  // below, so the present set is passed on by hand first.
  home_.session().setDetached(popOut_->openChannels().value());
  debugLog("home: pop-out windows known: " + std::to_string(popOut_->openChannels().value().size()));
  popOutListener_ = popOut_->openChannels().listen([this](const std::set<std::string>&) { onDetachedChanged(); });
}

bool HomePlaybackState::popOutGone() const { return popOut_ != nullptr && popOutTracked_ && popOutAlive_.isNull(); }

PopOutLauncher* HomePlaybackState::popOut() {
  if (popOutGone()) {
    popOut_ = nullptr;
    // The id belonged to the destroyed launcher's listeners and would mean nothing to the next
    // one. popOut_ has to be null as well, or usePopOut would refuse the replacement.
    popOutListener_ = 0;
  }
  if (popOut_ == nullptr) {
    auto* launcher = new ProcessPopOutLauncher();
    ownPopOut_.reset(launcher);
    usePopOut(launcher);
  }
  return popOut_;
}

const std::string& HomePlaybackState::playingSourceId() const { return home_.session().playingSourceId(); }

// ---------------------------------------------------------------------------
// The current item

bool HomePlaybackState::hasCurrent() const { return home_.session().current().has_value(); }

// Returns a snapshot, not a live view: later changes in the session need a new call. Without a
// current item every field keeps its default, and the series title stays empty for items the index
// places in no series.
HomeItem HomePlaybackState::current() const {
  const auto& current = home_.session().current();
  if (!current) return {};
  HomeItem item;
  item.name = toQString(current->name());
  item.url = toQString(current->url());
  item.group = current->group() ? toQString(*current->group()) : QString();
  item.logo = webImageUrl(current->logo());
  item.kind = toQString(contentKindName(current->kind()));
  const auto index = home_.browse()->index();
  const Series* series = index ? index->showOfEpisode(*current) : nullptr;
  item.seriesTitle = series ? toQString(series->title()) : QString();
  item.headers = headerMapOf(*current);
  return item;
}

bool HomePlaybackState::currentDetached() const { return home_.session().currentDetached(); }

// Uses the same key rule as toggleCurrentFavorite: the series key for a known episode, the item's
// own key otherwise. The two must stay alike, or the star would show one entry and change another.
bool HomePlaybackState::currentFavorite() const {
  const HomeSession& session = home_.session();
  const std::string& id = session.sourceId();
  LibraryControllerObject* library = home_.library();
  if (!session.current() || library == nullptr || id.empty()) return false;
  const auto index = home_.browse()->index();
  const Series* series = index ? index->showOfEpisode(*session.current()) : nullptr;
  return library->core().isFavorite(id, series ? showKey(series->title()) : contentKey(*session.current()));
}

void HomePlaybackState::toggleCurrentFavorite() {
  const HomeSession& session = home_.session();
  const std::string id = session.sourceId();
  LibraryControllerObject* library = home_.library();
  if (!session.current() || library == nullptr || id.empty()) return;
  // An episode's star stands for its whole series.
  const auto index = home_.browse()->index();
  const Series* series = index ? index->showOfEpisode(*session.current()) : nullptr;
  library->core().toggleFavorite(id, series ? showKey(series->title()) : contentKey(*session.current()));
}

HomeGuideLines HomePlaybackState::currentGuide() const {
  AppControllerObject* app = home_.app();
  const auto& current = home_.session().current();
  if (!current || app == nullptr) return {};
  const AppController& core = app->core();
  return liveInfoLines(currentL10n(), core.epg().get(), core.epgPhase(), core.epgDerived(), *current,
                       instantOf(app->now()));
}

// ---------------------------------------------------------------------------
// Selection and playback

void HomePlaybackState::select(const Channel& channel) { home_.session().select(channel); }

void HomePlaybackState::zap(int step) {
  // In the gallery, the row or grid a card was opened from.
  const HomeGalleryState* gallery = home_.gallery();
  // An empty gallery list falls through to the browse state's selected channels, so channel up and
  // down still have something to walk when no card row applies.
  if (gallery != nullptr && gallery->active() && !gallery->zapList().empty()) {
    home_.session().zap(step, gallery->zapList());
    return;
  }
  home_.session().zap(step, home_.browse()->selectedChannels());
}

void HomePlaybackState::recordProgress(bool force) { home_.session().recordProgress(force); }

bool HomePlaybackState::hasPreview() const { return home_.session().hasPreview(); }

void HomePlaybackState::setHasPreview(bool hasPreview) {
  // The signal follows the session's answer, so a call it reports as no change stays silent.
  if (home_.session().setHasPreview(hasPreview)) Q_EMIT hasPreviewChanged();
}

bool HomePlaybackState::fullscreenOpen() const { return home_.session().fullscreenOpen(); }

void HomePlaybackState::fullscreenClosed() { home_.session().fullscreenClosed(); }

// ---------------------------------------------------------------------------
// Pop-out windows

void HomePlaybackState::openInWindow() {
  HomeSession& session = home_.session();
  // An item that already plays in its own window is left alone, so it does not get a second one.
  if (!session.current() || session.currentDetached()) return;
  const auto start = session.windowStart();
  // The text is fetched now and captured, so a failure is reported in the language in use at the
  // request, even if it changes before the answer comes.
  const QString failed = toQString(currentL10n().homeOpenWindowFailed());
  // The callback may run after this object is gone; the guarded pointer turns null then and the
  // answer is dropped.
  QPointer<HomePlaybackState> self(this);
  popOut()->open(*session.current(), start, [self, failed](std::exception_ptr error) {
    HomePlaybackState* playback = self.data();
    if (playback == nullptr) return;
    // On failure the session is not told of any move, so the item stays the home's to play.
    if (error) {
      Q_EMIT playback->openWindowFailed(failed);
      return;
    }
    // The pop-out's set may have been published before the call returned.
    playback->home_.session().movedToWindow(playback->popOut_ != nullptr ? playback->popOut_->openChannels().value()
                                                                         : std::set<std::string>{});
  });
}

void HomePlaybackState::onDetachedChanged() {
  const auto& open = popOut_->openChannels().value();
  debugLog("home: pop-out windows open: " + std::to_string(open.size()));
  home_.session().setDetached(open);
}

// ---------------------------------------------------------------------------
// What the player views ask for

Channel HomePlaybackState::itemOf(const QVariant& item) const {
  // The index entry brings back what the two texts cannot carry, such as group, logo and headers.
  // Without an index, or for an unknown URL, the result has just the name and the URL.
  const HomeItemRef ref = homeItemRef(item);
  const auto index = home_.browse()->index();
  return itemOfUrl(index.get(), ref.name.toStdString(), ref.url.toStdString());
}

// Returns an invalid value when there is nothing to offer, which covers an empty URL, no index and
// a live channel. The local index handle keeps the channels alive until offerMap has copied the
// texts it needs.
QVariant HomePlaybackState::upNextFor(const QVariant& item) const {
  const auto index = home_.browse()->index();
  if (homeItemRef(item).url.isEmpty() || !index) return {};
  const Channel channel = itemOf(item);
  const std::string& id = home_.session().sourceId();
  // Stays empty without a library or a selected source; the offer is then still made, but nothing
  // counts as watched.
  std::vector<HistoryEntry> history;
  if (LibraryControllerObject* library = home_.library(); library != nullptr && !id.empty()) {
    history = library->core().history(id).entries();
  }
  const bool locked = home_.parental() != nullptr && home_.parental()->locked();
  const std::optional<UpNext> offer = homeUpNext(index.get(), channel, history, locked);
  if (!offer) return {};
  debugLog("home: up next after " + redactUrls(contentKey(channel)) + ": " +
           (offer->next ? redactUrls(contentKey(*offer->next))
                        : std::to_string(offer->suggestions.size()) + " suggestions"));
  return offerMap(*offer);
}

// The map fixes the source id and the key at the time of the call. A view hands both back to
// isFavoriteKey and toggleFavoriteKey, so its star keeps acting on the same entry after another
// source is selected. For a known episode the key and both labels are those of the series.
QVariant HomePlaybackState::favoriteFor(const QVariant& item) const {
  if (homeItemRef(item).url.isEmpty()) return {};
  const Channel channel = itemOf(item);
  const auto index = home_.browse()->index();
  const std::optional<FavoriteTarget> target = favoriteTargetOf(index.get(), channel, home_.session().sourceId());
  if (!target) return {};
  const AppLocalizations l10n = currentL10n();
  QVariantMap map;
  map.insert(QStringLiteral("sourceId"), QString::fromStdString(target->sourceId));
  map.insert(QStringLiteral("key"), QString::fromStdString(target->key));
  map.insert(QStringLiteral("series"), target->series);
  map.insert(QStringLiteral("addLabel"), toQString(target->series ? l10n.favoritesAddSeries() : l10n.favoritesAdd()));
  map.insert(QStringLiteral("removeLabel"),
             toQString(target->series ? l10n.favoritesRemoveSeries() : l10n.favoritesRemove()));
  return map;
}

bool HomePlaybackState::isFavoriteKey(const QString& sourceId, const QString& key) const {
  LibraryControllerObject* library = home_.library();
  return library != nullptr && !sourceId.isEmpty() &&
         library->core().isFavorite(sourceId.toStdString(), key.toStdString());
}

void HomePlaybackState::toggleFavoriteKey(const QString& sourceId, const QString& key) {
  LibraryControllerObject* library = home_.library();
  // An empty key is refused here, before it could be stored as a favourite.
  if (library == nullptr || sourceId.isEmpty() || key.isEmpty()) return;
  library->core().toggleFavorite(sourceId.toStdString(), key.toStdString());
}

// Goes through itemOf and select like a choice made in the home, so the session gets the full
// index entry when there is one. The log line names the key with URLs redacted.
void HomePlaybackState::playItem(const QVariant& item) {
  const HomeItemRef ref = homeItemRef(item);
  if (ref.url.isEmpty()) return;
  debugLog("home: the player picked " + redactUrls(contentKeyOfUrl(ref.url.toStdString())));
  select(itemOf(item));
}

}  // namespace tavero
