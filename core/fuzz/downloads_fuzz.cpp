// Arbitrary bytes as what the downloads take from outside: an entry's display
// name, stream URL and delivered content type (which make the file name the
// download is written to and later deleted by), the stored download records,
// and FFmpeg's description of a downloaded file. Checks that a file name is
// always one safe path component that leaves room for the numbering and the
// conversion's work suffix, that a record read back from what it writes is
// the same, and that the probe's codecs are lower case.
//
// Input layout: byte 0 picks the reader; for file names the rest is split at
// the first two NUL bytes into name, URL and content type.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "downloads/convert/media_probe.h"
#include "downloads/download_names.h"
#include "downloads/download_record.h"
#include "fuzz_support.h"
#include "util/json.h"
#include "util/utf8.h"

using tavero::fuzz::check;

namespace {

bool hasUpperAscii(std::string_view text) {
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

// The UTF-16 length of valid UTF-8 text: one unit per character, two for
// those beyond the basic plane (four-byte sequences).
std::size_t utf16Units(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

void checkFileNames(std::string_view text) {
  const std::size_t first = text.find('\0');
  const std::string_view name = text.substr(0, first);
  const std::string_view rest = first == std::string_view::npos ? std::string_view() : text.substr(first + 1);
  const std::size_t second = rest.find('\0');
  const std::string_view url = rest.substr(0, second);
  const std::optional<std::string_view> contentType =
      second == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(rest.substr(second + 1));

  const std::string extension = tavero::downloadExtensionFor(url, contentType);
  // A dot and a short lower-case ending.
  check(extension.size() >= 2 && extension.size() <= 5 && extension[0] == '.');
  for (std::size_t i = 1; i < extension.size(); ++i) {
    const char c = extension[i];
    check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  }
  (void)tavero::isNotVideoContentType(contentType);
  if (contentType) {
    const std::string type = tavero::mediaTypeOf(*contentType);
    check(!hasUpperAscii(type) && type.find(';') == std::string::npos);
  }

  const std::string fileName = tavero::downloadFileName(name, extension);
  check(tavero::isPlainFileName(fileName));
  check(fileName.size() > extension.size() &&
        fileName.compare(fileName.size() - extension.size(), extension.size(), extension) == 0);
  const std::string_view base(fileName.data(), fileName.size() - extension.size());
  // Room for " (NNNN)", the longest extension and the work suffix.
  check(base.size() + 7 + 5 + tavero::kConversionWorkSuffix.size() <= tavero::kMaxFileNameBytes);
  // Trailing dots go before a long name is cut, white space after it too.
  check(base.front() != '.' && base.back() != ' ');
  for (const char c : base) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20);  // the controls U+0000..U+001F; DEL and others stay
    check(std::string_view("<>:\"/\\|?*").find(c) == std::string_view::npos);
  }
  if (tavero::isValidUtf8(name)) {
    check(tavero::isValidUtf8(fileName));
    check(utf16Units(base) <= 120);
  }

  // A free variant of a taken name: never one of those taken, still one
  // plain component.
  constexpr std::size_t kVariants = 3;
  std::set<std::string, std::less<>> taken{fileName};
  for (std::size_t i = 0; i < kVariants; ++i) {
    taken.insert(
        tavero::uniqueFileName(fileName, [&](std::string_view candidate) { return taken.contains(candidate); }));
  }
  check(taken.size() == 1 + kVariants);
  for (const std::string& each : taken) check(tavero::isPlainFileName(each));
}

void checkRecord(std::string_view text) {
  const auto json = tavero::parseJson(text);
  if (!json) return;
  const auto record = tavero::DownloadRecord::fromJson(*json);
  if (!record) return;
  // The manager deletes files by these values.
  check(tavero::isPlainFileName(record->fileName));
  check(!record->directory.empty() && record->directory.front() == '/');
  if (const auto progress = record->progress()) check(*progress >= 0.0 && *progress <= 1.0);
  const tavero::OrderedJson written = record->toJson();
  const auto again = tavero::DownloadRecord::fromJson(written);
  check(again.has_value() && again->toJson() == written);
}

void checkProbe(std::string_view text) {
  const auto probe = tavero::parseFfmpegProbe(text);
  if (!probe) return;
  check(!probe->containers.empty() || probe->videoCodec || !probe->audio.empty());
  if (probe->videoCodec) check(!hasUpperAscii(*probe->videoCodec));
  for (const auto& audio : probe->audio) check(!hasUpperAscii(audio.codec));
  for (const auto& subtitle : probe->subtitles) check(!hasUpperAscii(subtitle.codec));
  if (probe->durationMs) check(*probe->durationMs >= 0);
  (void)probe->isMp4Container();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text = tavero::fuzz::textOf(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      checkFileNames(text);
      break;
    case 1:
      checkRecord(text);
      break;
    default:
      checkProbe(text);
      break;
  }
  return 0;
}
