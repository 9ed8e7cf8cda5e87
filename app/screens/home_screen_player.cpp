// What the home hands to the player views: the up-next offer, the favourite
// star of any item, playing an item the player picked, and the full-screen
// route of the layout without a player pane.

#include <QTimer>
#include <QVariantList>

#include "app/qt_text.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "screens/home_playback.h"
#include "screens/home_screen_state.h"
#include "util/log.h"
#include "util/redact.h"
#include "widgets/home_list_model.h"

namespace tavero {

namespace {

// An absent text becomes an invalid QVariant, not an empty string, so QML can tell "no text" from
// a text that is empty.
QVariant optionalText(const std::optional<std::string>& text) { return text ? QVariant(toQString(*text)) : QVariant(); }

// Only name and url go out. Those are the two fields upNextFor, favoriteFor and playItem read, so
// QML can hand an offered entry straight back to any of them.
QVariantMap itemMap(const Channel& channel) {
  QVariantMap map;
  map.insert(QStringLiteral("name"), toQString(channel.name()));
  map.insert(QStringLiteral("url"), toQString(channel.url()));
  return map;
}

// Every top-level key is inserted whatever the offer holds. A missing next item, title, position
// or subtitle is an invalid QVariant under its key, so the reader tests the value and not whether
// the key exists.
QVariantMap offerMap(const UpNext& offer) {
  QVariantMap map;
  map.insert(QStringLiteral("next"), offer.next ? QVariant(itemMap(*offer.next)) : QVariant());
  map.insert(QStringLiteral("title"), optionalText(offer.title));
  if (offer.position) {
    QVariantMap position;
    // The season is optional inside a position but the number is not: an episode 4 without a
    // season gives an invalid season and number 4.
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

// Only stores the choice for the next openLiteFullscreen. A full-screen route that is already open
// stays open.
void HomeScreenState::setHasPreview(bool hasPreview) {
  if (hasPreview == hasPreview_) return;
  hasPreview_ = hasPreview;
  Q_EMIT hasPreviewChanged();
}

QVariant HomeScreenState::upNextFor(const QVariantMap& item) const {
  const QString url = item.value(QStringLiteral("url")).toString();
  // The offer is worked out from the index, so before one is loaded there is nothing to offer.
  if (url.isEmpty() || !index_) return {};
  const Channel channel = itemOfUrl(index_.get(), item.value(QStringLiteral("name")).toString().toStdString(),
                                    url.toStdString());
  const std::string id = sourceId();
  // Without a library or a source the history stays empty and the offer is still worked out.
  std::vector<HistoryEntry> history;
  if (library_ != nullptr && !id.empty()) history = library_->core().history(id).entries();
  // No parental controller counts as unlocked.
  const bool locked = parental_ != nullptr && parental_->locked();
  const std::optional<UpNext> offer = homeUpNext(index_.get(), channel, history, locked);
  if (!offer) return {};
  // A content key can be made from a URL, so each key passes through redactUrls before it reaches
  // the log.
  debugLog("home: up next after " + redactUrls(contentKey(channel)) + ": " +
           (offer->next ? redactUrls(contentKey(*offer->next))
                        : std::to_string(offer->suggestions.size()) + " suggestions"));
  return offerMap(*offer);
}

// Unlike upNextFor, this does not stop when no index is loaded; the helpers then receive a null
// pointer.
QVariant HomeScreenState::favoriteFor(const QVariantMap& item) const {
  const QString url = item.value(QStringLiteral("url")).toString();
  if (url.isEmpty()) return {};
  const Channel channel = itemOfUrl(index_.get(), item.value(QStringLiteral("name")).toString().toStdString(),
                                    url.toStdString());
  const std::optional<FavoriteTarget> target = favoriteTargetOf(index_.get(), channel, sourceId());
  if (!target) return {};
  const AppLocalizations l10n = currentL10n();
  QVariantMap map;
  // QML passes this pair back to isFavoriteKey and toggleFavoriteKey, so the star acts on the
  // target found here and not on the item's own URL.
  map.insert(QStringLiteral("sourceId"), QString::fromStdString(target->sourceId));
  map.insert(QStringLiteral("key"), QString::fromStdString(target->key));
  map.insert(QStringLiteral("series"), target->series);
  // The labels are fixed in the language current at this call; after a language change the map has
  // to be asked for again.
  map.insert(QStringLiteral("addLabel"), toQString(target->series ? l10n.favoritesAddSeries() : l10n.favoritesAdd()));
  map.insert(QStringLiteral("removeLabel"),
             toQString(target->series ? l10n.favoritesRemoveSeries() : l10n.favoritesRemove()));
  return map;
}

bool HomeScreenState::isFavoriteKey(const QString& sourceId, const QString& key) const {
  return library_ != nullptr && !sourceId.isEmpty() && library_->core().isFavorite(sourceId.toStdString(), key.toStdString());
}

// Quietly does nothing without a library, a source or a key, and returns no new state;
// isFavoriteKey gives that.
void HomeScreenState::toggleFavoriteKey(const QString& sourceId, const QString& key) {
  LibraryControllerObject* library = library_;
  if (library == nullptr || sourceId.isEmpty() || key.isEmpty()) return;
  library->core().toggleFavorite(sourceId.toStdString(), key.toStdString());
}

void HomeScreenState::playItem(const QVariantMap& item) {
  const QString url = item.value(QStringLiteral("url")).toString();
  if (url.isEmpty()) return;
  debugLog("home: the player picked " + redactUrls(contentKeyOfUrl(url.toStdString())));
  // The picked item is looked up again from its URL and name, then takes the same path as a
  // selection made in the home.
  select(itemOfUrl(index_.get(), item.value(QStringLiteral("name")).toString().toStdString(), url.toStdString()));
}

void HomeScreenState::openLiteFullscreen() {
  if (fullscreenStepAfterSelect(hasPreview_, fullscreenOpen_) != FullscreenStep::open || !current_) return;
  // The flag is set before the signals go out. A handler that answers at once with
  // fullscreenClosed would otherwise be turned away by the guard there, and one that reads the
  // property would still see false.
  fullscreenOpen_ = true;
  debugLog("home: full-screen player opened");
  Q_EMIT fullscreenOpenChanged();
  Q_EMIT fullscreenRequested();
}

void HomeScreenState::fullscreenClosed() {
  // A route may report its end more than once, or after a layout change has already cleaned up.
  // Only the first report while the flag is set does the work.
  if (!fullscreenOpen_) return;
  fullscreenOpen_ = false;
  debugLog("home: full-screen player closed");
  Q_EMIT fullscreenOpenChanged();
  // The progress is saved first, while the player's position, the playing source and the current
  // item still stand. The steps below drop all three.
  recordProgress(true);
  if (player_) player_->stop();
  playingSourceId_.clear();
  setCurrent(std::nullopt);
}

void HomeScreenState::onHomeViewChanged() {
  AppControllerObject* app = app_;
  if (app == nullptr) return;
  const int now = static_cast<int>(app->homeView());
  const int before = homeView_;
  // The new layout is remembered before the early return. A negative old value means none was seen
  // yet, so going from -1 to 2 only records it, 2 to 2 does nothing, and 2 to 3 stops playback.
  homeView_ = now;
  if (before < 0 || before == now) return;
  // After the current frame, and only while the home is still here (the
  // timer goes with this object).
  QTimer::singleShot(0, this, [this] {
    debugLog("home: the home layout changed; playback stops");
    // Every full-screen player route goes: the home's own and one the
    // pane's player view may have pushed.
    if (fullscreenOpen_) {
      // Cleared before the routes are asked to go, so the fullscreenClosed they send back returns
      // at once and the steps below run a single time.
      fullscreenOpen_ = false;
      Q_EMIT fullscreenOpenChanged();
    }
    Q_EMIT closeFullscreenRequested();
    // Runs whether or not a route was open, so an item playing in the embedded pane is saved and
    // stopped too. The save comes before the stop, as in fullscreenClosed.
    recordProgress(true);
    if (player_) player_->stop();
    playingSourceId_.clear();
    setCurrent(std::nullopt);
  });
}

}  // namespace tavero
