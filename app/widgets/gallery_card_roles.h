#pragma once
// The roles a gallery card binds, shared by the gallery's rows and the
// category grid: both models number them alike, answer the roles an item
// alone decides through cardItemValue, and add their own texts.

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include "screens/gallery_content.h"

namespace tavero::gallery_card {

enum Role : int {
  Title = Qt::UserRole + 1,
  Image,  // an http(s) URL or ""
  Poster,
  Progress,  // 0..1 (may be more: the bar clamps), -1 without
  Rating,    // 0..10, -1 without
  Watched,   // the film, or every episode, is completed
  WatchedEpisodes,
  EpisodeCount,
  NowTitle,     // "" without a programme title
  Group,        // "" without
  NowProgress,  // 0..1, -1 without a programme on air
  Live,         // a programme is on air (nowProgress present)
  Series,       // a series card
  Favorite,
  Identity,
  // What a card shows, made once per card by its model, so a card binds
  // plain values and builds no strings of its own.
  CardName,    // "card-<title>"
  TitleLine,   // the programme on air, else the title
  Subtitle,    // the title under a programme, else the group
  Initial,     // the placeholder letter
  Picture,     // the picture's address in the model's own form
  RatingText,  // "7.3", "" without a rating
  RatingColor,
  BarValue,  // 0..1, -1 for no bar
  BarColor,
  // A model's own roles start here.
  FirstOwn,
};

/// The value of a role that the item alone decides (image, poster, progress,
/// rating, watched marks and counts, programme on air, group, live, series,
/// identity, rating colour, bar value and colour); an invalid QVariant for
/// the others (title and the card's texts, favourite, a model's own roles).
[[nodiscard]] QVariant itemValue(const GalleryItem& item, int role);

/// The names QML binds the shared roles by; `picture` names the Picture role.
[[nodiscard]] QHash<int, QByteArray> roleNames(const QByteArray& picture);

}  // namespace tavero::gallery_card
