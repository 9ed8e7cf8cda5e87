/*
 * Each book points to shared, constant data that holds the same keys twice: a vector for the order
 * and a set for look-ups. A change builds new data and leaves the old untouched, so copies of a
 * book are cheap and keep their contents. Both containers must be changed together.
 */
#include "library/favorite_book.h"

namespace tavero {

FavoriteBook::FavoriteBook() : data_(empty().data_) {}

const FavoriteBook& FavoriteBook::empty() {
  // Goes through the private constructor; the default constructor calls empty() itself and would
  // re-enter this initialisation.
  static const FavoriteBook book(std::make_shared<const Data>());
  return book;
}

bool FavoriteBook::contains(std::string_view key) const { return data_->set.count(std::string(key)) != 0; }

FavoriteBook FavoriteBook::add(std::string_view key) const {
  if (contains(key)) return *this;
  auto data = std::make_shared<Data>();
  data->keys.reserve(data_->keys.size() + 1);
  data->keys.emplace_back(key);
  data->keys.insert(data->keys.end(), data_->keys.begin(), data_->keys.end());
  data->set = data_->set;
  data->set.emplace(key);
  return FavoriteBook(std::move(data));
}

FavoriteBook FavoriteBook::remove(std::string_view key) const {
  if (!contains(key)) return *this;
  auto data = std::make_shared<Data>();
  // The contains() check above guarantees at least one key, so the subtraction cannot wrap.
  data->keys.reserve(data_->keys.size() - 1);
  for (const std::string& k : data_->keys) {
    if (k != key) data->keys.push_back(k);
  }
  data->set = data_->set;
  data->set.erase(std::string(key));
  return FavoriteBook(std::move(data));
}

FavoriteBook FavoriteBook::toggle(std::string_view key) const { return contains(key) ? remove(key) : add(key); }

OrderedJson FavoriteBook::toJson() const {
  OrderedJson array = OrderedJson::array();
  for (const std::string& key : data_->keys) array.push_back(key);
  return array;
}

FavoriteBook FavoriteBook::fromJson(const OrderedJson& value) {
  if (!value.is_array()) return empty();
  auto data = std::make_shared<Data>();
  for (const OrderedJson& element : value) {
    if (!element.is_string() || element.get_ref<const std::string&>().empty()) continue;
    // The set decides what is new: ["a","b","a"] gives the keys a, b.
    if (data->set.insert(element.get<std::string>()).second) data->keys.push_back(element.get<std::string>());
  }
  return FavoriteBook(std::move(data));
}

}  // namespace tavero
