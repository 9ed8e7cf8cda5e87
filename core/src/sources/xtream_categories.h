#pragma once
// A panel's categories condensed into one value: the category of every live
// stream and film (by stream id) and of every series (by title key), the
// panel's category order, and the ratings and "added" times of films and
// series. Built from the panel's six list answers, applied to playlists by
// recategorized() and PanelCategoryRefiner (panel_category_refiner.h), and
// kept per panel by the categories cache.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/shared_text.h"
#include "util/insertion_ordered_map.h"

namespace tavero {

class Channel;

/// The lookup keys of a series title: normalizeSeriesTitle(title), then,
/// when normalizeChannelName(title) is not empty and differs from it,
/// "loose:" + that name. Series maps are written under every key of a title
/// (the first writer of a key keeps it) and read by trying the keys in
/// order, so two spellings that differ only in punctuation, spacing or a
/// trailing quality word find the same entry.
[[nodiscard]] std::vector<std::string> seriesInfoKeys(std::string_view title);

template <class V>
using TextKeyMap = std::unordered_map<std::string, V, TransparentStringHash, std::equal_to<>>;

/// Immutable; copies share their content and are safe to hand between
/// threads.
class XtreamCategories {
 public:
  struct Fields {
    std::vector<std::string> liveOrder;    // "lo": live category names in panel order, each once
    std::vector<std::string> vodOrder;     // "vo"
    std::vector<std::string> seriesOrder;  // "so"
    TextKeyMap<SharedText> liveByStream;   // "l": live stream id -> category
    TextKeyMap<SharedText> vodByStream;    // "v": film stream id -> category
    TextKeyMap<SharedText> seriesByTitle;  // "s": series title key -> category
    TextKeyMap<double> vodRatings;         // "vr": film stream id -> rating 0..10
    TextKeyMap<double> seriesRatings;      // "sr": series title key -> rating 0..10
    TextKeyMap<std::int64_t> vodAdded;     // "va": film stream id -> "added" (1 or more)
    TextKeyMap<std::int64_t> seriesAdded;  // "sa": series title key -> "last_modified", else "added"
  };

  /// No categories.
  XtreamCategories();
  explicit XtreamCategories(Fields fields);

  const Fields& fields() const noexcept { return *fields_; }
  const std::vector<std::string>& liveOrder() const noexcept { return fields_->liveOrder; }
  const std::vector<std::string>& vodOrder() const noexcept { return fields_->vodOrder; }
  const std::vector<std::string>& seriesOrder() const noexcept { return fields_->seriesOrder; }
  const TextKeyMap<SharedText>& liveByStream() const noexcept { return fields_->liveByStream; }
  const TextKeyMap<SharedText>& vodByStream() const noexcept { return fields_->vodByStream; }
  const TextKeyMap<SharedText>& seriesByTitle() const noexcept { return fields_->seriesByTitle; }
  const TextKeyMap<double>& vodRatings() const noexcept { return fields_->vodRatings; }
  const TextKeyMap<double>& seriesRatings() const noexcept { return fields_->seriesRatings; }
  const TextKeyMap<std::int64_t>& vodAdded() const noexcept { return fields_->vodAdded; }
  const TextKeyMap<std::int64_t>& seriesAdded() const noexcept { return fields_->seriesAdded; }

  /// True when the three category maps are empty (orders, ratings and added
  /// values do not count). An empty value never changes a playlist.
  [[nodiscard]] bool isEmpty() const noexcept;

  /// The live names, then the film names, then the series names (a name of
  /// two kinds comes twice).
  [[nodiscard]] std::vector<std::string> order() const;

  /// A film's rating and added value: only for a film address (kind movie)
  /// with a stream id; nothing for every other entry.
  [[nodiscard]] std::optional<double> ratingOf(const Channel& channel) const;
  [[nodiscard]] std::optional<std::int64_t> addedOf(const Channel& channel) const;
  /// A series' values, at the first key of seriesInfoKeys(title) that hits.
  [[nodiscard]] std::optional<double> ratingOfSeries(std::string_view title) const;
  [[nodiscard]] std::optional<std::int64_t> addedOfSeries(std::string_view title) const;

  /// Appends the compact JSON object {"lo","vo","so","l","v","s","vr","sr",
  /// "va","sa"} (written straight as text: a big panel's object has several
  /// hundred thousand members).
  void appendJson(std::string& out) const;
  [[nodiscard]] std::string toJson() const;

  /// Reads the object toJson writes, leniently: any JSON value is accepted
  /// (one that is not an object gives no categories); order lists keep their
  /// string items, category maps their string values, rating maps their
  /// numbers as reals, added maps their numbers truncated toward zero
  /// (numbers beyond the integer range are left out); anything else is
  /// skipped and a missing key gives an empty list or map. Nothing when the
  /// text is not well-formed JSON.
  [[nodiscard]] static std::optional<XtreamCategories> fromJson(std::string_view jsonText);

  /// Field-wise equality (map order does not matter).
  friend bool operator==(const XtreamCategories& a, const XtreamCategories& b);

 private:
  std::shared_ptr<const Fields> fields_;
};

/// Reads the members of an XtreamCategories JSON object one at a time (for
/// readers that walk a larger text, such as the cache file).
class XtreamCategoriesJsonReader {
 public:
  /// One scalar found at key[inner] of the object ("lo" and friends: inner
  /// is empty, the value is an element of the list).
  void member(std::string_view key, std::string_view inner, const nlohmann::ordered_json& value);
  [[nodiscard]] XtreamCategories finish() &&;

 private:
  TextInterner names_;
  XtreamCategories::Fields fields_;
};

/// The panel's six answers, read item by item into an XtreamCategories, so
/// that no answer has to be held as a whole document. A kind's category list
/// must come before that kind's stream list or series list (a stream is
/// mapped through its kind's category map). One builder is used from one
/// thread at a time.
/// An answer that is no list is simply never begun and gives nothing for
/// its part.
class XtreamCategoriesBuilder {
 public:
  enum class Answer { liveCategories, vodCategories, seriesCategories, liveStreams, vodStreams, series };

  XtreamCategoriesBuilder();
  ~XtreamCategoriesBuilder();
  XtreamCategoriesBuilder(const XtreamCategoriesBuilder&) = delete;
  XtreamCategoriesBuilder& operator=(const XtreamCategoriesBuilder&) = delete;

  /// Starts reading a list answer; the items that follow count once
  /// endList() is called.
  void beginList(Answer answer);
  /// One element of the list (any JSON value; non-objects are skipped).
  void item(const nlohmann::json& item);
  /// The list ended well formed: its items count.
  void endList();
  /// The list turned out to be malformed: its items are forgotten.
  void abandonList();

  /// The value built from the lists that ended.
  [[nodiscard]] XtreamCategories build() &&;

  /// The value of three builders that each read one kind's lists (live
  /// categories and streams; film categories and streams; series categories
  /// and the series list), so that the kinds can be read side by side: the
  /// same value as one builder that read all six lists. What a builder read
  /// of another kind is ignored.
  [[nodiscard]] static XtreamCategories buildByKind(XtreamCategoriesBuilder&& live, XtreamCategoriesBuilder&& vod,
                                                    XtreamCategoriesBuilder&& series);

 private:
  struct Part;
  void categoryItem(const nlohmann::json& item);
  void streamItem(const nlohmann::json& item);
  void seriesItem(const nlohmann::json& item);

  TextInterner names_;
  // Committed category maps (id -> name) and orders, per kind.
  TextKeyMap<SharedText> categories_[3];
  std::vector<std::string> orders_[3];
  XtreamCategories::Fields fields_;
  std::unique_ptr<Part> part_;
};

/// XtreamCategoriesBuilder over six decoded answers (each any JSON value,
/// null for an answer that did not come).
[[nodiscard]] XtreamCategories buildXtreamCategories(
    const nlohmann::json& liveCategories, const nlohmann::json& liveStreams, const nlohmann::json& vodCategories,
    const nlohmann::json& vodStreams, const nlohmann::json& seriesCategories, const nlohmann::json& seriesList);

}  // namespace tavero
