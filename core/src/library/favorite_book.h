#pragma once
// The favourites of one playlist source: library keys, newest first, without
// duplicates and without a cap. An immutable value; contains() is a hash
// look-up since views ask it for every row they show.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "util/json.h"

namespace tavero {

class FavoriteBook {
 public:
  FavoriteBook();
  /// The shared empty book.
  static const FavoriteBook& empty();

  [[nodiscard]] bool contains(std::string_view key) const;
  /// This book when key is present; else a book with key first.
  [[nodiscard]] FavoriteBook add(std::string_view key) const;
  /// This book when key is absent; else a book without it, order kept.
  [[nodiscard]] FavoriteBook remove(std::string_view key) const;
  /// remove() when present, else add().
  [[nodiscard]] FavoriteBook toggle(std::string_view key) const;

  [[nodiscard]] bool isEmpty() const { return data_->keys.empty(); }
  [[nodiscard]] std::size_t size() const { return data_->keys.size(); }
  /// Newest first.
  [[nodiscard]] const std::vector<std::string>& keys() const { return data_->keys; }

  /// Array of key texts, newest first.
  [[nodiscard]] OrderedJson toJson() const;
  /// Tolerant: a non-array gives the empty book; non-empty texts are taken
  /// in order, the first occurrence of each; anything else is skipped.
  [[nodiscard]] static FavoriteBook fromJson(const OrderedJson& value);

 private:
  struct Data {
    std::vector<std::string> keys;
    std::unordered_set<std::string> set;
  };
  explicit FavoriteBook(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

  std::shared_ptr<const Data> data_;
};

}  // namespace tavero
