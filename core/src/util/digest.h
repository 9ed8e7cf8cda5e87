#pragma once
// Message digests written as lower-case hexadecimal digits, for names and
// fingerprints of files (not for secrets).

#include <memory>
#include <string>
#include <string_view>

namespace tavero {

/// SHA-1 of the bytes, 40 hex digits. Throws std::runtime_error only when
/// OpenSSL fails.
[[nodiscard]] std::string sha1Hex(std::string_view bytes);

/// SHA-256 of the bytes, 64 hex digits. Throws std::runtime_error only when
/// OpenSSL fails.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);

/// SHA-256 of bytes that arrive in pieces (a file read or a download as it
/// streams). Throws std::runtime_error only when OpenSSL fails.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  /// The 64 hex digits of everything given so far; the stream is spent.
  [[nodiscard]] std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace tavero
