// Arbitrary bytes as the panel's outside data that has no fuzzer of its own:
// the login answer (its verdict), an encyclopedia page summary (the person
// photo in it), and the per-panel cache files of series details and
// categories, read from disk through the caches themselves. Checks each
// reader's promise, and that what a cache reads, written back by the cache,
// reads back the same.
//
// Input layout: byte 0 bit 0 stores the rest raw instead of gzipped in the
// cache files; the rest is the text.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "sources/media_info_cache.h"
#include "sources/person_photos.h"
#include "sources/playlist_load.h"
#include "sources/xtream_categories_cache.h"
#include "util/gzip.h"
#include "util/json.h"
#include "util/utf8.h"

using namespace tavero;
using fuzz::check;
using fuzz::workDir;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKey = "panel.test:8080";
// The caches' callers allow a day; "now" is 2024-05-01T12:00:00Z.
constexpr std::chrono::seconds kMaxAge{24 * 3600};
const SystemTime kNow{std::chrono::seconds(1'714'564'800)};

void writeFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The verdict, restated: only an "auth" of 0, "0" or false rejects.
void loginVerdict(std::string_view body) {
  const std::optional<OrderedJson> answer = parseJson(decodeUtf8Lenient(std::string(body)));
  if (!answer) return;
  const bool rejected = xtreamLoginRejected(*answer);
  bool expected = false;
  if (answer->is_object() && answer->contains("user_info") && (*answer)["user_info"].is_object()) {
    const OrderedJson& info = (*answer)["user_info"];
    if (info.contains("auth")) {
      const OrderedJson& auth = info["auth"];
      expected = auth == OrderedJson(0) || auth == OrderedJson(false) || auth == OrderedJson("0") ||
                 (auth.is_number_float() && auth.get<double>() == 0.0);
    }
  }
  check(rejected == expected);
}

void personPhoto(std::string_view body) {
  const std::optional<std::string> photo = PersonPhotos::photoInAnswer(body);
  if (!photo) return;
  check(photo->rfind("https://", 0) == 0 && isValidUtf8(*photo) && isValidUtf8(body));
}

void mediaInfoCache(std::string_view fileBytes) {
  const FileMediaInfoCache cache(workDir());
  writeFile(cache.fileFor(kKey), fileBytes);
  const std::optional<MediaInfoMap> series = cache.readSeries(kKey, kMaxAge, kNow);
  if (!series) return;
  cache.writeSeries(kKey, *series, kNow);
  const std::optional<MediaInfoMap> again = cache.readSeries(kKey, kMaxAge, kNow);
  check(again.has_value() && again->size() == series->size());
  for (const auto& [title, info] : *series) {
    const auto it = again->find(title);
    check(it != again->end() && info && it->second && it->second->toJson() == info->toJson());
  }
}

void categoriesCache(std::string_view fileBytes) {
  const FileXtreamCategoriesCache cache(workDir());
  writeFile(cache.fileFor(kKey), fileBytes);
  const std::optional<XtreamCategories> categories = cache.read(kKey, kMaxAge, kNow);
  if (!categories) return;
  check(!categories->isEmpty());
  cache.write(kKey, *categories, kNow);
  const std::optional<XtreamCategories> again = cache.read(kKey, kMaxAge, kNow);
  check(again.has_value() && *again == *categories);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::workDir("panel_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::textOf(data + 1, size - 1);
  loginVerdict(text);
  personPhoto(text);
  const std::string fileBytes = (data[0] & 1) ? std::string(text) : gzipCompress(text, 1);
  mediaInfoCache(fileBytes);
  categoriesCache(fileBytes);
  return 0;
}
