// Arbitrary bytes as the files a pop-out window reads: its request file
// (through PopOutRequest::fromArgs, which reads it from its private folder
// and deletes that folder) and the presence record its launcher reads.
// Checks that the file route reads exactly what the JSON reader reads, that
// the folder is gone afterwards, that the request keeps no header that could
// add header lines, and that request and presence written back read as
// themselves.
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
#include "player/mpv_rules.h"
#include "player/pop_out.h"
#include "util/json.h"

using namespace tavero;
using fuzz::check;
using fuzz::workDir;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void checkRequest(const PopOutRequest& request) {
  check(!request.channel.url().empty());
  for (const auto& [name, value] : request.channel.headers()) check(isSafeHttpHeader(name, value));
  if (request.locale) check(request.locale->find_first_of("-_") == std::string::npos);
  check(request.startAt >= Duration::zero());
  const OrderedJson written = request.toJson();
  const std::optional<PopOutRequest> again = PopOutRequest::fromJson(written);
  check(again.has_value() && again->toJson() == written);
}

void requestFile(std::string_view bytes, const std::optional<PopOutRequest>& direct) {
  const fs::path folder = workDir() / (std::string(kPopOutRequestFolderPrefix) + "fuzz");
  fs::create_directories(folder);
  const fs::path file = folder / kPopOutRequestFileName;
  writeFile(file, bytes);
  const std::optional<PopOutRequest> viaFile = PopOutRequest::fromArgs({"--other", "--pop-out=" + file.string()});
  check(!fs::exists(folder));
  check(viaFile.has_value() == direct.has_value());
  if (viaFile) check(viaFile->toJson() == direct->toJson());
}

void presenceFile(std::string_view bytes) {
  const fs::path file = workDir() / "presence.json";
  writeFile(file, bytes);
  const std::optional<PopOutPresence> presence = PopOutPresence::read(file);
  if (!presence) return;
  PopOutPresence::write(file, presence->url, presence->updatedAt);
  const std::optional<PopOutPresence> again = PopOutPresence::read(file);
  check(again.has_value() && again->url == presence->url && again->updatedAt == presence->updatedAt);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::workDir("popout_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::textOf(data, size);
  std::optional<PopOutRequest> direct;
  if (const auto json = parseJson(bytes)) direct = PopOutRequest::fromJson(*json);
  if (direct) checkRequest(*direct);
  requestFile(bytes, direct);
  presenceFile(bytes);

  if (const auto time = parseIsoTime(bytes)) {
    const auto again = parseIsoTime(formatIsoUtc(*time));
    check(again.has_value() && *again == std::chrono::time_point_cast<std::chrono::microseconds>(*time));
  }
  return 0;
}
