#pragma once
// SharedText: an immutable, reference-counted UTF-8 text behind one pointer.
// A playlist of 300k entries names only a few hundred groups, so entries share
// one copy of each group name instead of holding their own. Copies are cheap
// (one atomic increment) and safe to make and drop from several threads.
//
// TextInterner hands out one SharedText per distinct text; a parser keeps one
// for the duration of a parse.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavero {

class SharedText {
 public:
  /// No text (an absent optional field).
  SharedText() noexcept = default;
  /// A present text; "" is present and empty. Throws std::length_error for
  /// texts of 4 GiB or more.
  SharedText(std::string_view text);  // NOLINT(google-explicit-constructor): a text converts naturally
  SharedText(const char* text) : SharedText(std::string_view(text)) {}         // NOLINT
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}  // NOLINT
  /// Present when the optional holds a value.
  static SharedText from(std::optional<std::string_view> text) { return text ? SharedText(*text) : SharedText(); }

  SharedText(const SharedText& other) noexcept : rep_(other.rep_) { retain(); }
  SharedText(SharedText&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  SharedText& operator=(const SharedText& other) noexcept {
    if (rep_ != other.rep_) {
      SharedText copy(other);
      swap(copy);
    }
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    if (this != &other) {
      release();
      rep_ = other.rep_;
      other.rep_ = nullptr;
    }
    return *this;
  }
  ~SharedText() {
    if (rep_) release();
  }

  void swap(SharedText& other) noexcept { std::swap(rep_, other.rep_); }

  bool hasValue() const noexcept { return rep_ != nullptr; }
  explicit operator bool() const noexcept { return hasValue(); }
  /// The text; "" when absent.
  std::string_view view() const noexcept {
    return rep_ ? std::string_view(rep_->data(), rep_->size) : std::string_view();
  }
  /// The text, or nothing when absent.
  std::optional<std::string_view> optional() const noexcept {
    if (!rep_) return std::nullopt;
    return view();
  }
  /// True when both refer to the same stored text (or both are absent).
  bool sameStorage(const SharedText& other) const noexcept { return rep_ == other.rep_; }

  /// Equal when both are absent, or both present with the same bytes.
  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    if (a.rep_ == b.rep_) return true;
    if (!a.rep_ || !b.rep_) return false;
    return a.view() == b.view();
  }

 private:
  struct Rep {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
  };

  void retain() const noexcept {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;

  Rep* rep_ = nullptr;
};

/// Returns one SharedText per distinct text. Not thread-safe: one interner
/// per parse or per reader.
class TextInterner {
 public:
  SharedText intern(std::string_view text);
  std::size_t size() const noexcept { return map_.size(); }

 private:
  // Keys view the bytes held by their own values, which never move.
  std::unordered_map<std::string_view, SharedText> map_;
  SharedText last_;
};

}  // namespace tavero
