#pragma once
// The hook through which the M3U parser puts each entry into a category other
// than its own group while it parses (panel sources use the panel's
// categories). One refiner serves one parse; it may keep memos, so it is used
// from one thread at a time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavero {

class CategoryRefiner {
 public:
  virtual ~CategoryRefiner() = default;

  /// The category that replaces the entry's group, or nothing to keep the
  /// group. `group` is the entry's own group, `name` its final name and `url`
  /// its trimmed URL. The returned view must stay valid until the next call
  /// or until the refiner is destroyed.
  virtual std::optional<std::string_view> refine(std::optional<std::string_view> group, std::string_view name,
                                                 std::string_view url) = 0;

  /// The category order the parsed playlist takes.
  virtual std::vector<std::string> order() const = 0;
};

}  // namespace tavero
