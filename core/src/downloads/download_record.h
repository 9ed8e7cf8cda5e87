#pragma once
// One title the user asked to save as a file, and the stored form of the
// whole list ("downloads_v1": a JSON array of these objects).
//
// Only the download manager changes a record; views read it. Enumerations are
// stored by their value names and read back by exact name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/channel.h"
#include "util/instant.h"
#include "util/json.h"

namespace tavero {

enum class DownloadStatus { queued, downloading, interrupted, failed, converting, done };
enum class DownloadFailure { http, notVideo, noSpace, fileSystem, network };
enum class DownloadFormat { original, mp4Compatible };
enum class ConversionState {
  notRequested,
  unneeded,
  copied,
  audioConverted,
  converted,
  failed,
  noEncoder,
  engineMissing,
  cancelled
};

[[nodiscard]] std::string_view downloadStatusName(DownloadStatus value) noexcept;
[[nodiscard]] std::string_view downloadFailureName(DownloadFailure value) noexcept;
[[nodiscard]] std::string_view downloadFormatName(DownloadFormat value) noexcept;
[[nodiscard]] std::string_view conversionStateName(ConversionState value) noexcept;

/// The value whose name is exactly `name` (letter case counts).
[[nodiscard]] std::optional<DownloadStatus> downloadStatusNamed(std::string_view name) noexcept;
[[nodiscard]] std::optional<DownloadFailure> downloadFailureNamed(std::string_view name) noexcept;
[[nodiscard]] std::optional<DownloadFormat> downloadFormatNamed(std::string_view name) noexcept;
[[nodiscard]] std::optional<ConversionState> conversionStateNamed(std::string_view name) noexcept;

/// The optional parts of a new DownloadRecord.
struct DownloadRecordState {
  DownloadStatus status = DownloadStatus::queued;
  std::int64_t bytesDone = 0;
  std::optional<std::int64_t> bytesTotal{};
  std::optional<DownloadFailure> failure{};
  std::optional<int> httpStatus{};
  ConversionState conversion = ConversionState::notRequested;
  std::optional<std::string> conversionDetail{};
  /// Absent: the time of construction.
  std::optional<Instant> addedAt{};
  std::optional<std::string> validator{};
};

class DownloadRecord {
 public:
  /// Keeps of the channel only its name, URL, logo, group and headers.
  DownloadRecord(const Channel& entry, std::string folder, std::string name, DownloadFormat chosenFormat,
                 std::string recordId, std::string titleKey, std::string source, DownloadRecordState state = {});

  /// The source id, "|" and the content key, nothing escaped.
  [[nodiscard]] static std::string idOf(std::string_view sourceId, std::string_view key);

  /// The stored object. Keys in a fixed order; "logo", "group", "headers",
  /// "bytesTotal", "validator", "failure", "httpStatus", "conversionDetail"
  /// only when present, "format" and "conversion" only when not the default.
  [[nodiscard]] OrderedJson toJson() const;
  /// The record of a stored object, or nothing when the object cannot be
  /// read. Never throws. A "fileName" that is not one plain path component,
  /// or a "directory" that is not absolute, makes the object unreadable: the
  /// manager deletes files by these values.
  [[nodiscard]] static std::optional<DownloadRecord> fromJson(const OrderedJson& value) noexcept;

  /// bytesDone / bytesTotal clamped to 0..1; nothing without a total above 0.
  [[nodiscard]] std::optional<double> progress() const noexcept;
  /// queued, downloading or converting.
  [[nodiscard]] bool isBusy() const noexcept;

  std::string id;
  std::string sourceId;
  std::string key;
  Channel channel;
  std::string directory;
  std::string fileName;
  DownloadStatus status = DownloadStatus::queued;
  std::int64_t bytesDone = 0;
  std::optional<std::int64_t> bytesTotal;
  /// What the partial file was started from: the strong ETag of that
  /// response, else its Last-Modified value. A resume asks for the rest only
  /// of that version; absent, it asks without a condition.
  std::optional<std::string> validator;
  std::optional<DownloadFailure> failure;
  std::optional<int> httpStatus;
  DownloadFormat format = DownloadFormat::original;
  ConversionState conversion = ConversionState::notRequested;
  std::optional<std::string> conversionDetail;
  /// Only while converting; never stored.
  std::optional<double> conversionProgress;
  Instant addedAt;
};

/// Whether a stored name is one plain path component: not empty, not "." or
/// "..", without "/" and NUL.
[[nodiscard]] bool isPlainFileName(std::string_view name) noexcept;

}  // namespace tavero
