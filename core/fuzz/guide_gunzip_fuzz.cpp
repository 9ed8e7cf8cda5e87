// Guide bodies through the streaming gunzip the guide download uses
// (GunzipIfNeeded), cut into chunks of a size the input chooses. Checks that
// a body that is not gzip passes unchanged, that a gzip body gives exactly
// what the whole-buffer decoders give (or fails where they fail), whatever
// the chunking, and that only GzipError escapes.
//
// Input layout: byte 0 picks the shape (bit 0: gzip the rest first, bit 1:
// two members, bit 2: damage one byte at the place byte 1 names), byte 1 the
// chunk size, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "epg/epg_loader.h"
#include "fuzz_support.h"
#include "util/gunzip_whole.h"
#include "util/gzip.h"

using tavero::fuzz::check;

namespace {

// What the fuzzer lets a body expand to; a larger output ends the run
// without a verdict (the download's own limits bound real bodies).
constexpr std::size_t kCap = std::size_t{8} << 20;

struct OverCap : std::exception {};

// The decoded stream, or nothing for GzipError; OverCap past kCap.
std::optional<std::string> streamed(std::string_view body, std::size_t chunk) {
  std::string out;
  try {
    tavero::GunzipIfNeeded gunzip([&out](std::string_view bytes) {
      if (out.size() + bytes.size() > kCap) throw OverCap();
      out.append(bytes);
    });
    for (std::size_t at = 0; at < body.size(); at += chunk) gunzip.feed(body.substr(at, chunk));
    gunzip.finish();
  } catch (const tavero::GzipError&) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> whole(std::string_view body) {
  try {
    return tavero::gzipDecompress(body, kCap);
  } catch (const tavero::GzipError&) {
    return std::nullopt;
  }
}

std::optional<std::string> wholeFast(std::string_view body) {
  try {
    return std::string(tavero::gunzipWhole(body, kCap).view());
  } catch (const tavero::GzipError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t shape = data[0];
  const std::size_t chunk = 1 + data[1] % 64;
  const std::string_view rest = tavero::fuzz::textOf(data + 2, size - 2);

  std::string body(rest);
  if (shape & 1) {
    body = tavero::gzipCompress(rest, 1 + shape % 9);
    if (shape & 2) body += tavero::gzipCompress(rest.substr(rest.size() / 2), 1);
    if ((shape & 4) && !body.empty()) body[data[1] % body.size()] ^= static_cast<char>(1 + (shape >> 3));
  }

  std::optional<std::string> split;
  std::optional<std::string> oneChunk;
  try {
    split = streamed(body, chunk);
    oneChunk = streamed(body, body.size() + 1);
  } catch (const OverCap&) {
    return 0;
  }
  check(split == oneChunk);

  if (!tavero::looksLikeGzip(body)) {
    // Not gzip by its first two bytes: passed on unchanged.
    check(split.has_value() && *split == body);
    return 0;
  }
  // Within the cap, the streamed result is the whole-buffer result.
  check(split == whole(body));
  check(split == wholeFast(body));
  if (shape & 1 && !(shape & 4)) {
    std::string expected(rest);
    if (shape & 2) expected += rest.substr(rest.size() / 2);
    check(split == expected);
  }
  if (split) {
    if (const auto announced = tavero::gzipAnnouncedSize(body); announced && *announced == split->size()) {
      std::string out(*announced, '\0');
      // One member of exactly that size: the direct decoder agrees.
      if (tavero::gunzipExactInto(body, out.data(), out.size())) check(out == *split);
    }
  }
  return 0;
}
