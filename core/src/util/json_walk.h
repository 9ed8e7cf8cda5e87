#pragma once
// One pass over a JSON text in memory that builds small documents only for
// the values a caller asks for, so a file of a few hundred thousand members
// is read without its whole document (which would cost several times the
// text). The caller decides, for every value it meets, whether to take it
// whole, to walk into it, or to pass over it.
//
//   walkJson(text,
//       [](const JsonPath& at, JsonValueKind kind) {
//         if (at.empty()) return JsonVisit::descend;        // the root object
//         return JsonVisit::capture;                        // each member whole
//       },
//       [&](const JsonPath& at, OrderedJson&& value) { ... at.back().key ... });
//
// The grammar and the UTF-8 of the whole text are checked (nlohmann's SAX
// parser). Values handed out before an error were real values of the text,
// but the text as a whole is bad: callers keep what they gathered only when
// walkJson returns true.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tavero {

/// One step from the root to a value: the member key within an object, or
/// the element position within an array.
struct JsonPathStep {
  bool inObject = false;
  std::string key;        // meaningful when inObject
  std::size_t index = 0;  // meaningful when !inObject
};
/// The steps from the root; empty for the root value itself.
using JsonPath = std::vector<JsonPathStep>;

enum class JsonValueKind { scalar, array, object };

enum class JsonVisit {
  capture,  ///< hand the value out whole, as a document
  descend,  ///< walk into the array or object (for a scalar: pass over it)
  skip,     ///< pass over the value
};

using JsonDecide = std::function<JsonVisit(const JsonPath& at, JsonValueKind kind)>;
using JsonCapture = std::function<void(const JsonPath& at, OrderedJson&& value)>;

/// Walks text. Returns whether the text is one well-formed JSON value in
/// valid UTF-8. Exceptions from the callbacks pass through. Nesting deeper
/// than 512 levels counts as malformed.
[[nodiscard]] bool walkJson(std::string_view text, const JsonDecide& decide, const JsonCapture& capture);

}  // namespace tavero
