/*
 * Answers the card roles that follow from a GalleryItem alone and supplies the names QML binds
 * them by. Optional numbers leave here as -1 and optional texts as "", so a binding receives a
 * plain value whether or not the item has one. The rating colour and the bar come from the shared
 * gallery rules, which keeps cards from different models alike.
 */
#include "widgets/gallery_card_roles.h"

#include <QColor>

#include <algorithm>
#include <string>
#include <string_view>

#include "glue/qt_text.h"
#include "widgets/gallery_geometry.h"
#include "widgets/home_list_model.h"

namespace tavero::gallery_card {

using Roles = GalleryCardRoles;

QVariant itemValue(const GalleryItem& item, int role) {
  switch (role) {
    case Roles::ImageRole:
      return item.image.empty() ? QString() : webImageUrl(std::string_view(item.image));
    case Roles::PosterRole:
      return item.poster;
    case Roles::ProgressRole:
      return item.progress.value_or(-1.0);
    case Roles::RatingRole:
      return item.rating.value_or(-1.0);
    case Roles::WatchedRole:
      return item.watched;
    case Roles::WatchedEpisodesRole:
      return item.watchedEpisodes;
    case Roles::EpisodeCountRole:
      return item.episodeCount;
    case Roles::NowTitleRole:
      return toQString(item.nowTitle.value_or(std::string()));
    case Roles::GroupRole:
      return toQString(item.group.value_or(std::string()));
    case Roles::NowProgressRole:
      return item.nowProgress.value_or(-1.0);
    case Roles::LiveRole:
      return item.nowProgress.has_value();
    case Roles::SeriesRole:
      return item.series != nullptr;
    case Roles::IdentityRole:
      return toQString(item.identity());
    case Roles::RatingColorRole:
      // A missing rating is handled before the colour rule, because a -1 passed on would come out
      // red. A negative rating that is present counts as 0.
      return item.rating ? galleryRatingColor(std::max(0.0, *item.rating)) : QColor(Qt::transparent);
    case Roles::BarValueRole:
      // Both absences become -1, which galleryBarValue reads as "none": progress 0.4 wins over an
      // elapsed 0.7, and two absences give -1.
      return galleryBarValue(item.progress.value_or(-1.0), item.nowProgress.value_or(-1.0));
    case Roles::BarColorRole:
      return galleryBarColor(item.nowProgress.has_value());
    default:
      return {};
  }
}

// A role added to the enum needs an entry here too, since QML delegates reach a role by its name.
// The picture's name is a parameter because each model supplies its address in its own form.
QHash<int, QByteArray> roleNames(const QByteArray& picture) {
  return {{Roles::TitleRole, "title"},
          {Roles::ImageRole, "image"},
          {Roles::PosterRole, "poster"},
          {Roles::ProgressRole, "progress"},
          {Roles::RatingRole, "rating"},
          {Roles::WatchedRole, "watched"},
          {Roles::WatchedEpisodesRole, "watchedEpisodes"},
          {Roles::EpisodeCountRole, "episodeCount"},
          {Roles::NowTitleRole, "nowTitle"},
          {Roles::GroupRole, "group"},
          {Roles::NowProgressRole, "nowProgress"},
          {Roles::LiveRole, "live"},
          {Roles::SeriesRole, "series"},
          {Roles::FavoriteRole, "favorite"},
          {Roles::IdentityRole, "identity"},
          {Roles::CardNameRole, "cardName"},
          {Roles::TitleLineRole, "titleLine"},
          {Roles::SubtitleRole, "subtitle"},
          {Roles::InitialRole, "initial"},
          {Roles::PictureRole, picture},
          {Roles::RatingTextRole, "ratingText"},
          {Roles::RatingColorRole, "ratingColor"},
          {Roles::BarValueRole, "barValue"},
          {Roles::BarColorRole, "barColor"}};
}

}  // namespace tavero::gallery_card
