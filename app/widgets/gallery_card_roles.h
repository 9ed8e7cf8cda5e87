#pragma once
// The roles a gallery card binds, shared by the gallery's rows and the
// category grid: both models number them alike, answer the roles an item
// alone decides through gallery_card::itemValue, and add their own texts.

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include "screens/gallery_content.h"

namespace tavero {

/// The roles every card model numbers alike (a base of the models).
struct GalleryCardRoles {
  enum Role : int {
    TitleRole = Qt::UserRole + 1,
    ImageRole,  // an http(s) URL or ""
    PosterRole,
    ProgressRole,  // 0..1 (may be more: the bar clamps), -1 without
    RatingRole,    // 0..10, -1 without
    WatchedRole,   // the film, or every episode, is completed
    WatchedEpisodesRole,
    EpisodeCountRole,
    NowTitleRole,     // "" without a programme title
    GroupRole,        // "" without
    NowProgressRole,  // 0..1, -1 without a programme on air
    LiveRole,         // a programme is on air (nowProgress present)
    SeriesRole,       // a series card
    FavoriteRole,
    IdentityRole,
    // What a card shows, made once per card by its model, so a card binds
    // plain values and builds no strings of its own.
    CardNameRole,    // "card-<title>"
    TitleLineRole,   // the programme on air, else the title
    SubtitleRole,    // the title under a programme, else the group
    InitialRole,     // the placeholder letter
    PictureRole,     // the picture's address in the model's own form
    RatingTextRole,  // "7.3", "" without a rating
    RatingColorRole,
    BarValueRole,  // 0..1, -1 for no bar
    BarColorRole,
    // A model's own roles start here.
    FirstOwnRole,
  };
};

namespace gallery_card {

/// The value of a role that the item alone decides (image, poster, progress,
/// rating, watched marks and counts, programme on air, group, live, series,
/// identity, rating colour, bar value and colour); an invalid QVariant for
/// the others (title and the card's texts, favourite, a model's own roles).
[[nodiscard]] QVariant itemValue(const GalleryItem& item, int role);

/// The names QML binds the shared roles by; `picture` names PictureRole.
[[nodiscard]] QHash<int, QByteArray> roleNames(const QByteArray& picture);

}  // namespace gallery_card
}  // namespace tavero
