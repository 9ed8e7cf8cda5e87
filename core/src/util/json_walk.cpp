/*
 * Walker takes nlohmann's SAX events in one of three modes: skipping (skipDepth_ above 0, values
 * dropped), capturing (dom_ not empty, values built into root_) or walking (decide_ is asked about
 * each value and path_ follows the position). Handlers test for the modes in that order. A false
 * return from a handler stops the parse, and walkJson then returns false.
 */
#include "util/json_walk.h"

#include <utility>

namespace tavero {

namespace {

constexpr std::size_t kMaxDepth = 512;

class Walker {
 public:
  using Json = OrderedJson;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Walker(const JsonDecide& decide, const JsonCapture& capture) : decide_(decide), capture_(capture) {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return scalar(Json(value)); }
  bool string(string_t& value) { return scalar(Json(std::move(value))); }
  bool binary(binary_t&) { return false; }  // never produced by text input

  bool start_object(std::size_t) { return open(JsonValueKind::object); }
  bool start_array(std::size_t) { return open(JsonValueKind::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    if (skipDepth_ > 0) return true;
    // One pending key is enough: a value follows its key directly, so place() uses the key before
    // a nested object can bring another.
    if (!dom_.empty()) {
      pendingKey_ = std::move(key);
      return true;
    }
    path_.back().key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // A value is complete within the innermost walked container.
  void advance() {
    // Runs after the callbacks, so they see a value's own position: in [5,[6],7] the 7 is reported
    // with index 2. Object steps are renamed by key() instead.
    if (!path_.empty() && !path_.back().inObject) ++path_.back().index;
  }

  // Puts a value into the document being captured; returns where it went.
  Json* place(Json&& value) {
    // The pointers in dom_ stay valid because only the innermost open container grows; its
    // ancestors gain no member until it is closed.
    Json& parent = *dom_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A repeated key finds its earlier slot, so the last value wins.
    Json& slot = parent[pendingKey_];
    slot = std::move(value);
    return &slot;
  }

  bool scalar(Json&& value) {
    if (skipDepth_ > 0) return true;
    if (!dom_.empty()) {
      place(std::move(value));
      return true;
    }
    if (decide_(path_, JsonValueKind::scalar) == JsonVisit::capture) capture_(path_, std::move(value));
    advance();
    return true;
  }

  bool open(JsonValueKind kind) {
    // Counted in every mode, so skipped and captured nesting meets the limit too; the 513th open
    // container ends the parse.
    if (++depth_ > kMaxDepth) return false;
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    Json fresh = kind == JsonValueKind::object ? Json::object() : Json::array();
    if (!dom_.empty()) {
      dom_.push_back(place(std::move(fresh)));
      return true;
    }
    switch (decide_(path_, kind)) {
      case JsonVisit::capture:
        root_ = std::move(fresh);
        dom_.push_back(&root_);
        break;
      case JsonVisit::descend:
        path_.push_back(JsonPathStep{kind == JsonValueKind::object, {}, 0});
        break;
      case JsonVisit::skip:
        // For a skipped [[1],2] the count runs 1, 2, 1, 0, and only the return to 0 advances the
        // parent's index.
        skipDepth_ = 1;
        break;
    }
    return true;
  }

  bool close() {
    --depth_;
    if (skipDepth_ > 0) {
      if (--skipDepth_ == 0) advance();
      return true;
    }
    if (!dom_.empty()) {
      dom_.pop_back();
      if (dom_.empty()) {
        // Capturing pushed no step, so path_ still names the container itself.
        capture_(path_, std::move(root_));
        root_ = Json();
        advance();
      }
      return true;
    }
    path_.pop_back();
    advance();
    return true;
  }

  const JsonDecide& decide_;
  const JsonCapture& capture_;
  JsonPath path_;
  std::size_t depth_ = 0;
  std::size_t skipDepth_ = 0;
  // The document being captured and the containers open within it.
  Json root_;
  std::vector<Json*> dom_;
  string_t pendingKey_;
};

}  // namespace

bool walkJson(std::string_view text, const JsonDecide& decide, const JsonCapture& capture) {
  Walker walker(decide, capture);
  return OrderedJson::sax_parse(text, &walker);
}

}  // namespace tavero
