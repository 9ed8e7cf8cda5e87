/*
 * Formats the state of a download as text: sizes and percentages are computed here, and the other
 * lines are picked from the given AppLocalizations by switching on enums. Status, failure and
 * conversion are read independently from one record, so a caller can ask for them in any order. An
 * empty optional means there is no line to show. Nothing is cached, so a changed record or
 * language appears only when the functions are called again.
 */
#include "l10n/download_labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavero {

std::string formatBytes(std::int64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(std::max<std::int64_t>(bytes, 0));
  int unit = 0;
  // The bound on unit keeps the index inside kUnits, so very large counts stay in TB: the largest
  // 64-bit count comes out as "8388608 TB". 1536 is divided once and gives "1.5 KB".
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  // to_chars: the C locale's digits whatever the process locale says.
  char text[64];
  // The test uses the value before rounding. std::round takes halves away from zero, so 102912
  // bytes, exactly 100.5 KB, print as "101 KB"; to_chars alone would round that tie to the even
  // 100.
  const bool whole = unit == 0 || value >= 100.0;
  const auto written = whole ? std::to_chars(text, text + sizeof text, std::round(value), std::chars_format::fixed, 0)
                             : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, written.ptr) + ' ' + kUnits[unit];
}

int wholePercent(double fraction) {
  if (!(fraction > 0.0)) return 0;  // also NaN
  if (fraction >= 1.0) return 100;
  // The checks above leave a fraction strictly between 0 and 1, so the conversion to int cannot
  // overflow.
  return static_cast<int>(std::floor(fraction * 100.0));
}

std::string downloadStatusLabel(const DownloadRecord& record, const AppLocalizations& l10n) {
  switch (record.status) {
    case DownloadStatus::queued:
      return std::string(l10n.downloadStatusQueued());
    case DownloadStatus::downloading:
      // A known progress of 0.0 still shows as 0 percent; only an absent progress gives the plain
      // text.
      if (const auto progress = record.progress()) return l10n.downloadStatusProgress(wholePercent(*progress));
      return std::string(l10n.downloadStatusDownloading());
    case DownloadStatus::interrupted:
      return std::string(l10n.downloadStatusInterrupted());
    case DownloadStatus::failed:
      return std::string(l10n.downloadStatusFailed());
    case DownloadStatus::converting:
      // Unlike downloading, a conversion at exactly 0 gets the plain text. Any positive progress
      // switches to the percentage, so 0.004 shows as 0 percent.
      if (record.conversionProgress && *record.conversionProgress > 0.0) {
        return l10n.downloadStatusConverting(wholePercent(*record.conversionProgress));
      }
      return std::string(l10n.downloadStatusConvertingPlain());
    case DownloadStatus::done:
      return std::string(l10n.downloadStatusDone());
  }
  return std::string(l10n.downloadStatusQueued());
}

std::optional<std::string> downloadFailureMessage(const DownloadRecord& record, const AppLocalizations& l10n) {
  // The failure is read without looking at the status, so a record that still carries one yields
  // its message in any status.
  if (!record.failure) return std::nullopt;
  switch (*record.failure) {
    case DownloadFailure::http:
      return l10n.downloadFailureHttp(record.httpStatus.value_or(0));
    case DownloadFailure::notVideo:
      return std::string(l10n.downloadFailureNotVideo());
    case DownloadFailure::noSpace:
      return std::string(l10n.downloadFailureNoSpace());
    case DownloadFailure::fileSystem:
      return std::string(l10n.downloadFailureFileSystem());
    case DownloadFailure::network:
      return std::string(l10n.downloadFailureNetwork());
  }
  return std::nullopt;
}

std::optional<std::string> downloadConversionMessage(const DownloadRecord& record, const AppLocalizations& l10n) {
  switch (record.conversion) {
    case ConversionState::notRequested:
      return std::nullopt;
    case ConversionState::unneeded:
      return std::string(l10n.downloadConvertUnneeded());
    case ConversionState::copied:
      return std::string(l10n.downloadConvertCopied());
    case ConversionState::audioConverted:
      return std::string(l10n.downloadConvertAudio());
    case ConversionState::converted:
      return std::string(l10n.downloadConvertDone());
    case ConversionState::failed:
      return std::string(l10n.downloadConvertFailed());
    case ConversionState::noEncoder:
      return std::string(l10n.downloadConvertNoEncoder());
    case ConversionState::engineMissing:
      return std::string(l10n.downloadConvertEngineMissing());
    case ConversionState::cancelled:
      return std::string(l10n.downloadConvertCancelled());
  }
  return std::nullopt;
}

bool isConversionWarning(ConversionState state) noexcept {
  // The warning states are listed one by one, so a newly added ConversionState counts as no
  // warning until it is named here.
  return state == ConversionState::failed || state == ConversionState::noEncoder ||
         state == ConversionState::engineMissing || state == ConversionState::cancelled;
}

std::string downloadBlockMessage(DownloadBlock block, const AppLocalizations& l10n) {
  switch (block) {
    case DownloadBlock::live:
      return std::string(l10n.downloadBlockedLive());
    case DownloadBlock::hls:
      return std::string(l10n.downloadBlockedHls());
    case DownloadBlock::transportStream:
      return std::string(l10n.downloadBlockedTransportStream());
    case DownloadBlock::audioOnly:
      return std::string(l10n.downloadBlockedAudio());
  }
  return std::string(l10n.downloadBlockedLive());
}

}  // namespace tavero
