#pragma once
// The failure of reading a saved source or of deriving an address from it.
// Messages never quote a stored value other than an unknown source type, so
// user names, passwords and links with credentials never reach a log.

#include <stdexcept>
#include <string>

namespace tavero {

enum class PlaylistSourceFailure {
  malformedJson,  ///< the saved text is not JSON
  wrongType,      ///< a value is missing or has the wrong JSON type
  unknownType,    ///< "type" names no kind of source
  invalidUrl,     ///< a stored address is not a usable http(s) address
};

class PlaylistSourceException : public std::runtime_error {
 public:
  PlaylistSourceException(PlaylistSourceFailure failure, const std::string& message)
      : std::runtime_error(message), failure_(failure) {}

  [[nodiscard]] PlaylistSourceFailure failure() const noexcept { return failure_; }

 private:
  PlaylistSourceFailure failure_;
};

}  // namespace tavero
