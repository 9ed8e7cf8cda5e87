#include "widgets/gallery_card_roles.h"

#include <QColor>

#include <algorithm>
#include <string>
#include <string_view>

#include "glue/qt_text.h"
#include "widgets/gallery_geometry.h"
#include "widgets/home_list_model.h"

namespace tavero::gallery_card {

QVariant itemValue(const GalleryItem& item, int role) {
  switch (role) {
    case Image:
      return item.image.empty() ? QString() : webImageUrl(std::string_view(item.image));
    case Poster:
      return item.poster;
    case Progress:
      return item.progress.value_or(-1.0);
    case Rating:
      return item.rating.value_or(-1.0);
    case Watched:
      return item.watched;
    case WatchedEpisodes:
      return item.watchedEpisodes;
    case EpisodeCount:
      return item.episodeCount;
    case NowTitle:
      return toQString(item.nowTitle.value_or(std::string()));
    case Group:
      return toQString(item.group.value_or(std::string()));
    case NowProgress:
      return item.nowProgress.value_or(-1.0);
    case Live:
      return item.nowProgress.has_value();
    case Series:
      return item.series != nullptr;
    case Identity:
      return toQString(item.identity());
    case RatingColor:
      return item.rating ? galleryRatingColor(std::max(0.0, *item.rating)) : QColor(Qt::transparent);
    case BarValue:
      return galleryBarValue(item.progress.value_or(-1.0), item.nowProgress.value_or(-1.0));
    case BarColor:
      return galleryBarColor(item.nowProgress.has_value());
    default:
      return {};
  }
}

QHash<int, QByteArray> roleNames(const QByteArray& picture) {
  return {{Title, "title"},
          {Image, "image"},
          {Poster, "poster"},
          {Progress, "progress"},
          {Rating, "rating"},
          {Watched, "watched"},
          {WatchedEpisodes, "watchedEpisodes"},
          {EpisodeCount, "episodeCount"},
          {NowTitle, "nowTitle"},
          {Group, "group"},
          {NowProgress, "nowProgress"},
          {Live, "live"},
          {Series, "series"},
          {Favorite, "favorite"},
          {Identity, "identity"},
          {CardName, "cardName"},
          {TitleLine, "titleLine"},
          {Subtitle, "subtitle"},
          {Initial, "initial"},
          {Picture, picture},
          {RatingText, "ratingText"},
          {RatingColor, "ratingColor"},
          {BarValue, "barValue"},
          {BarColor, "barColor"}};
}

}  // namespace tavero::gallery_card
