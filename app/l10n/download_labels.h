#pragma once
// Texts of the download state: a byte count, the status, failure and
// conversion lines of a record, and the refusal of a title that cannot be
// downloaded. Every text but the byte count comes from the message table of
// the language given.

#include <cstdint>
#include <optional>
#include <string>

#include "downloads/download_record.h"
#include "downloads/download_support.h"
#include "l10n/app_localizations.h"

namespace tavero {

/// A short size: steps of 1024 up to TB (the largest unit), written without
/// a decimal for bytes and for values of 100 or more, else with one rounded
/// decimal ("1.5 KB", "100 KB", "1024 KB" for 1024 × 1024 − 1). Not
/// localised. A negative count is written as 0 B.
[[nodiscard]] std::string formatBytes(std::int64_t bytes);

/// A fraction 0..1 as the whole percent shown, rounded down (0.999 → 99);
/// clamped to 0..100.
[[nodiscard]] int wholePercent(double fraction);

/// The status line of a record ("Downloading 50%", "Converting…", …).
[[nodiscard]] std::string downloadStatusLabel(const DownloadRecord& record, const AppLocalizations& l10n);
/// The failure of a record, or nothing without one; an http failure without
/// a status names error 0.
[[nodiscard]] std::optional<std::string> downloadFailureMessage(const DownloadRecord& record,
                                                                const AppLocalizations& l10n);
/// The conversion outcome of a record whatever its status, or nothing while
/// no conversion was asked for.
[[nodiscard]] std::optional<std::string> downloadConversionMessage(const DownloadRecord& record,
                                                                   const AppLocalizations& l10n);
/// Whether views show a conversion state as a warning: failed, noEncoder,
/// engineMissing and cancelled (the original file was kept).
[[nodiscard]] bool isConversionWarning(ConversionState state) noexcept;
/// Why a title cannot be downloaded.
[[nodiscard]] std::string downloadBlockMessage(DownloadBlock block, const AppLocalizations& l10n);

}  // namespace tavero
