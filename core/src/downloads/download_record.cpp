/*
 * Converts download records to and from their stored JSON objects, and their enumerations to and
 * from stored names. Both directions use the same name tables, in which a name's position is its
 * enumerator's value. toJson leaves out absent and default values, and fromJson puts the same
 * defaults back, so the two must be changed together. fromJson is strict about the texts that
 * identify a download and its file, about its numbers, status and failure, but falls back to a
 * default for an unreadable format, conversion state, validator or header set. A record is built
 * only after these checks have passed.
 */
#include "downloads/download_record.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "util/clock.h"
#include "util/iso_time.h"

namespace tavero {

namespace {

// The order must match the enum in the header: index 0 is queued and index 5 is done. These words
// are also the stored form, so after renaming one, fromJson would reject records saved with the
// old word.
constexpr std::array<std::string_view, 6> kStatusNames = {"queued", "downloading", "interrupted",
                                                          "failed", "converting",  "done"};
constexpr std::array<std::string_view, 5> kFailureNames = {"http", "notVideo", "noSpace", "fileSystem", "network"};
constexpr std::array<std::string_view, 2> kFormatNames = {"original", "mp4Compatible"};
// Also in enum order. Unlike a status, a stored word missing here does not cost the record:
// fromJson then uses notRequested.
constexpr std::array<std::string_view, 9> kConversionNames = {"notRequested",   "unneeded",      "copied",
                                                              "audioConverted", "converted",     "failed",
                                                              "noEncoder",      "engineMissing", "cancelled"};

template <typename Enum, std::size_t N>
std::string_view nameIn(const std::array<std::string_view, N>& names, Enum value) noexcept {
  // A negative value turns into a very large index, so the single comparison below covers both
  // ends. Out of range gives an empty view.
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view();
}

template <typename Enum, std::size_t N>
std::optional<Enum> valueIn(const std::array<std::string_view, N>& names, std::string_view name) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    // The inverse of nameIn: the index found is the enumerator's value. The comparison is exact,
    // so "Done" finds nothing.
    if (names[i] == name) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// A member that may be absent: JSON null counts as absent.
const OrderedJson* member(const OrderedJson& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  // The pointer leads into the object itself and is good only while that lives unchanged.
  return &*it;
}

// Reads an optional member: absent gives nothing, a value of the wrong type
// makes the whole object unreadable (`ok` false).
std::optional<std::string> optionalString(const OrderedJson& object, std::string_view key, bool& ok) {
  const OrderedJson* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    // The flag is only ever cleared, never set back to true, so a caller can make several reads
    // with one flag and test it once at the end.
    ok = false;
    return std::nullopt;
  }
  return value->get<std::string>();
}

// A number truncated toward zero. Numbers that do not fit 64 bits (1e300,
// which JSON allows) make the object unreadable instead of overflowing.
std::optional<std::int64_t> optionalInteger(const OrderedJson& object, std::string_view key, bool& ok) {
  const OrderedJson* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  // Has to be tested first, because is_number_integer is true for unsigned values as well. Reading
  // one above 2^63 - 1 as signed would turn it negative; here it falls through to the failure at
  // the end.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
  } else if (value->is_number_integer()) {
    return value->get<std::int64_t>();
  } else if (value->is_number_float()) {
    // 12.9 becomes 12 and -12.9 becomes -12. The range is tested before the cast, since casting a
    // double that does not fit is undefined behaviour.
    const double d = std::trunc(value->get<double>());
    // -2^63 and 2^63 are exact doubles; everything in [-2^63, 2^63) fits.
    if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<std::int64_t>(d);
    }
  }
  ok = false;
  return std::nullopt;
}

// Lets a header value that is not a string, such as a number, be kept as text instead of making
// the record unreadable.
std::string textOf(const OrderedJson& value) { return value.is_string() ? value.get<std::string>() : dumpJson(value); }

bool isAbsoluteDirectory(std::string_view directory) {
  // A NUL would end the path early once it is passed to a system call as a C string, so another
  // directory would be meant than the one stored.
  return !directory.empty() && directory.front() == '/' && directory.find('\0') == std::string_view::npos;
}

}  // namespace

std::string_view downloadStatusName(DownloadStatus value) noexcept { return nameIn(kStatusNames, value); }
std::string_view downloadFailureName(DownloadFailure value) noexcept { return nameIn(kFailureNames, value); }
std::string_view downloadFormatName(DownloadFormat value) noexcept { return nameIn(kFormatNames, value); }
std::string_view conversionStateName(ConversionState value) noexcept { return nameIn(kConversionNames, value); }

std::optional<DownloadStatus> downloadStatusNamed(std::string_view name) noexcept {
  return valueIn<DownloadStatus>(kStatusNames, name);
}
std::optional<DownloadFailure> downloadFailureNamed(std::string_view name) noexcept {
  return valueIn<DownloadFailure>(kFailureNames, name);
}
std::optional<DownloadFormat> downloadFormatNamed(std::string_view name) noexcept {
  return valueIn<DownloadFormat>(kFormatNames, name);
}
std::optional<ConversionState> conversionStateNamed(std::string_view name) noexcept {
  return valueIn<ConversionState>(kConversionNames, name);
}

bool isPlainFileName(std::string_view name) noexcept {
  // Joined to a directory, a "/" could lead elsewhere, "." and ".." name directories instead of a
  // file, and a NUL would cut the name short for system calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Builds a channel of its own from the parts it keeps, with the headers copied into a new map, or
// a null pointer when there are none. The id and the paths are taken as given: the checks on
// directory and file name are made in fromJson, not here. conversionProgress starts out empty.
DownloadRecord::DownloadRecord(const Channel& entry, std::string folder, std::string name, DownloadFormat chosenFormat,
                               std::string recordId, std::string titleKey, std::string source,
                               DownloadRecordState state)
    : id(std::move(recordId)),
      sourceId(std::move(source)),
      key(std::move(titleKey)),
      channel(
          entry.name(), entry.url(),
          Channel::Fields{.logo = entry.logo(),
                          .group = entry.sharedGroup(),
                          .headers = entry.headers().empty() ? nullptr : std::make_shared<StringMap>(entry.headers())}),
      directory(std::move(folder)),
      fileName(std::move(name)),
      status(state.status),
      bytesDone(state.bytesDone),
      bytesTotal(state.bytesTotal),
      validator(std::move(state.validator)),
      failure(state.failure),
      httpStatus(state.httpStatus),
      format(chosenFormat),
      conversion(state.conversion),
      conversionDetail(std::move(state.conversionDetail)),
      addedAt(state.addedAt.value_or(toInstant(appNow()))) {}

// For "s1" and "film" this gives "s1|film". Neither the constructor nor fromJson calls it; both
// keep the id they are handed.
std::string DownloadRecord::idOf(std::string_view sourceId, std::string_view key) {
  std::string id;
  id.reserve(sourceId.size() + 1 + key.size());
  id.append(sourceId).append("|").append(key);
  return id;
}

std::optional<double> DownloadRecord::progress() const noexcept {
  // Also keeps the division below from meeting a zero.
  if (!bytesTotal || *bytesTotal <= 0) return std::nullopt;
  // More bytes than announced still count as complete: 50 of 200 gives 0.25, and 250 of 200 gives
  // 1.0.
  return std::clamp(static_cast<double>(bytesDone) / static_cast<double>(*bytesTotal), 0.0, 1.0);
}

// The other three, interrupted, failed and done, are states in which no work is pending or
// running.
bool DownloadRecord::isBusy() const noexcept {
  return status == DownloadStatus::queued || status == DownloadStatus::downloading ||
         status == DownloadStatus::converting;
}

OrderedJson DownloadRecord::toJson() const {
  // Members keep the order in which they are added, so the order of the statements below is the
  // order in the stored text.
  OrderedJson json = OrderedJson::object();
  json["id"] = id;
  json["sourceId"] = sourceId;
  json["key"] = key;
  json["name"] = std::string(channel.name());
  json["url"] = std::string(channel.url());
  if (const auto logo = channel.logo()) json["logo"] = std::string(*logo);
  if (const auto group = channel.group()) json["group"] = std::string(*group);
  // Left out when empty; fromJson then passes a null pointer, just as the constructor does for an
  // empty map.
  if (!channel.headers().empty()) {
    OrderedJson headers = OrderedJson::object();
    for (const auto& [name, value] : channel.headers()) headers[name] = value;
    json["headers"] = std::move(headers);
  }
  json["directory"] = directory;
  json["fileName"] = fileName;
  json["status"] = std::string(downloadStatusName(status));
  json["bytesDone"] = bytesDone;
  if (bytesTotal) json["bytesTotal"] = *bytesTotal;
  if (validator) json["validator"] = *validator;
  if (failure) json["failure"] = std::string(downloadFailureName(*failure));
  if (httpStatus) json["httpStatus"] = *httpStatus;
  // Absence stands for the default when read back, so changing the default here or in fromJson
  // alone would change the meaning of stored records.
  if (format != DownloadFormat::original) json["format"] = std::string(downloadFormatName(format));
  if (conversion != ConversionState::notRequested) json["conversion"] = std::string(conversionStateName(conversion));
  if (conversionDetail) json["conversionDetail"] = *conversionDetail;
  json["addedAt"] = formatIsoLocal(addedAt);
  return json;
}

std::optional<DownloadRecord> DownloadRecord::fromJson(const OrderedJson& value) noexcept {
  // The function is noexcept, so an exception that left it would end the program. New reading
  // steps belong inside this block.
  try {
    if (!value.is_object()) return std::nullopt;
    std::array<std::string, 8> required;
    // The order must match the names bound to the array below, because each text is stored at its
    // key's index. A new key has to be added to both, and both array sizes raised.
    constexpr std::array<std::string_view, 8> kRequired = {"id",  "sourceId",  "key",      "name",
                                                           "url", "directory", "fileName", "status"};
    for (std::size_t i = 0; i < kRequired.size(); ++i) {
      const OrderedJson* text = member(value, kRequired[i]);
      if (text == nullptr || !text->is_string()) return std::nullopt;
      required[i] = text->get<std::string>();
    }
    // These names are references to the array's elements, so the moves further down empty the
    // array's own strings.
    auto& [id, sourceId, key, name, url, directory, fileName, statusName] = required;
    // The manager deletes files by these two values: a damaged or edited
    // entry must not point at another file.
    if (!isPlainFileName(fileName) || !isAbsoluteDirectory(directory)) return std::nullopt;

    bool ok = true;
    const auto logo = optionalString(value, "logo", ok);
    const auto group = optionalString(value, "group", ok);
    auto conversionDetail = optionalString(value, "conversionDetail", ok);
    const auto addedAtText = optionalString(value, "addedAt", ok);
    const auto bytesDone = optionalInteger(value, "bytesDone", ok);
    const auto bytesTotal = optionalInteger(value, "bytesTotal", ok);
    const auto httpStatus = optionalInteger(value, "httpStatus", ok);
    // One test covers all seven reads above; a single member of the wrong type rejects the object.
    if (!ok) return std::nullopt;
    // The value is narrowed to int when the record is built, and a larger one would silently
    // become another number.
    if (httpStatus &&
        (*httpStatus < std::numeric_limits<int>::min() || *httpStatus > std::numeric_limits<int>::max())) {
      return std::nullopt;
    }

    // Taken over as stored: a record saved while downloading comes back as downloading, and isBusy
    // is true for it.
    const auto status = downloadStatusNamed(statusName);
    if (!status) return std::nullopt;
    std::optional<DownloadFailure> failure;
    // Stricter than format and conversion below: a failure that is present but unknown rejects the
    // object, while an absent or null one means that none was recorded.
    if (const OrderedJson* failureValue = member(value, "failure")) {
      if (!failureValue->is_string()) return std::nullopt;
      failure = downloadFailureNamed(failureValue->get_ref<const std::string&>());
      if (!failure) return std::nullopt;
    }
    DownloadFormat format = DownloadFormat::original;
    // A wrong type or an unknown name both end as original.
    if (const OrderedJson* formatValue = member(value, "format"); formatValue && formatValue->is_string()) {
      format = downloadFormatNamed(formatValue->get_ref<const std::string&>()).value_or(DownloadFormat::original);
    }
    ConversionState conversion = ConversionState::notRequested;
    if (const OrderedJson* conversionValue = member(value, "conversion");
        conversionValue && conversionValue->is_string()) {
      conversion =
          conversionStateNamed(conversionValue->get_ref<const std::string&>()).value_or(ConversionState::notRequested);
    }

    // Only ever guards a resume: one that cannot be read is left out (the
    // resume then asks without a condition) rather than losing the record.
    std::optional<std::string> validator;
    if (const OrderedJson* validatorValue = member(value, "validator"); validatorValue && validatorValue->is_string()) {
      validator = validatorValue->get<std::string>();
    }

    std::shared_ptr<StringMap> headers;
    if (const OrderedJson* headersValue = member(value, "headers"); headersValue && headersValue->is_object()) {
      headers = std::make_shared<StringMap>();
      for (const auto& [headerName, headerValue] : headersValue->items()) (*headers)[headerName] = textOf(headerValue);
    }
    std::optional<Instant> addedAt;
    // When this stays empty, the constructor fills in the current time.
    if (addedAtText) addedAt = parseIsoDateTime(*addedAtText);

    // A temporary that only carries the parts to the constructor, which builds the record's own
    // channel from them. The logo and group are passed as views of the local strings above.
    const Channel channel(
        name, url,
        Channel::Fields{.logo = logo ? std::optional<std::string_view>(*logo) : std::nullopt,
                        .group = SharedText::from(group ? std::optional<std::string_view>(*group) : std::nullopt),
                        .headers = headers});
    return DownloadRecord(
        channel, std::move(directory), std::move(fileName), format, std::move(id), std::move(key), std::move(sourceId),
        DownloadRecordState{.status = *status,
                            .bytesDone = bytesDone.value_or(0),
                            .bytesTotal = bytesTotal,
                            .failure = failure,
                            .httpStatus = httpStatus ? std::optional<int>(static_cast<int>(*httpStatus)) : std::nullopt,
                            .conversion = conversion,
                            .conversionDetail = std::move(conversionDetail),
                            .addedAt = addedAt,
                            .validator = std::move(validator)});
  } catch (...) {
    // Reading stored data never throws (an allocation failure included).
    return std::nullopt;
  }
}

}  // namespace tavero
