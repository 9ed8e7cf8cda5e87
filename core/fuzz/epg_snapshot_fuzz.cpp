// Arbitrary text as a guide cache file's JSON, read as the cache reads it
// (parseJson, then EpgSnapshot::tryParse). A snapshot that reads must write
// (writeJson, streamed) exactly the text of its JSON tree, and that text must
// read back as the same snapshot: same guide, time and URL digests. Only
// std::range_error (a guide time no instant holds) may escape tryParse.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "epg/epg_snapshot.h"
#include "fuzz_support.h"
#include "util/json.h"

using tavero::fuzz::check;

namespace {

std::optional<tavero::EpgSnapshot> read(std::string_view text) {
  const std::optional<tavero::OrderedJson> json = tavero::parseJson(text);
  if (!json) return std::nullopt;
  try {
    return tavero::EpgSnapshot::tryParse(*json);
  } catch (const std::range_error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<tavero::EpgSnapshot> snapshot = read(tavero::fuzz::textOf(data, size));
  if (!snapshot) return 0;

  std::string text;
  snapshot->writeJson([&text](std::string_view piece) { text.append(piece); });
  check(text == tavero::dumpJson(snapshot->toJson()));

  const std::optional<tavero::EpgSnapshot> again = read(text);
  check(again.has_value());
  check(again->fetchedAt() == snapshot->fetchedAt());
  check(again->urlDigests() == snapshot->urlDigests());
  check(again->guide() == snapshot->guide());

  // Using the snapshot must not fail either.
  (void)snapshot->isUsableAt(snapshot->fetchedAt());
  (void)snapshot->matches(snapshot->urlDigests());
  return 0;
}
