#pragma once
// What the download views show for a record: the actions of the status menu
// and of a dialog row, the indicator, the tooltip, the status line with the
// size, and the progress bar. Pure decisions; the QML only draws them.

#include <QString>
#include <QVariantMap>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/download_record.h"
#include "l10n/app_localizations.h"

namespace tavero {

/// The actions on a record, as the status menu lists them.
enum class DownloadAction { pause, resume, retry, cancel, remove, showFolder, skipConversion };

/// "pause", "resume", "retry", "cancel", "delete", "showFolder", "skipConversion".
[[nodiscard]] std::string_view downloadActionName(DownloadAction action) noexcept;
/// The menu text of an action (also the tooltip of the dialog's button).
[[nodiscard]] std::string downloadActionText(DownloadAction action, const AppLocalizations& l10n);

/// The status menu of a record: the status's own action (pause, resume,
/// retry, show folder or skip the conversion), then cancel while queued or
/// downloading, delete otherwise.
[[nodiscard]] std::vector<DownloadAction> downloadMenuActions(DownloadStatus status);
/// The buttons of a dialog row, in their order: show folder, skip the
/// conversion, pause, resume, retry, then cancel (queued, downloading,
/// converting) or delete (the others).
[[nodiscard]] std::vector<DownloadAction> downloadRowActions(DownloadStatus status);

/// What the indicator of a record draws.
enum class DownloadIndicatorKind {
  ring,            ///< queued or downloading: the progress ring
  conversionRing,  ///< converting: the purple ring
  paused,          ///< interrupted: amber pause circle
  error,           ///< failed: red error icon
  warning,         ///< done, but the conversion ended in a warning state
  done,            ///< done: green download-done icon
};
struct DownloadIndicatorView {
  DownloadIndicatorKind kind = DownloadIndicatorKind::ring;
  /// The ring's value; none while it moves.
  std::optional<double> value;
};
[[nodiscard]] DownloadIndicatorView downloadIndicatorOf(const DownloadRecord& record);
[[nodiscard]] std::string_view downloadIndicatorName(DownloadIndicatorKind kind) noexcept;

/// The status label and, on a second line, the failure or else the
/// conversion message.
[[nodiscard]] std::string downloadTooltip(const DownloadRecord& record, const AppLocalizations& l10n);
/// The status label, " · " and the size: the bytes received alone when done
/// or without a total, else "<received> of <total>".
[[nodiscard]] std::string downloadSizeLine(const DownloadRecord& record, const AppLocalizations& l10n);

/// The dialog row's linear bar: shown for queued, downloading, converting
/// and interrupted; value none = moving.
struct DownloadProgressBarView {
  bool shown = false;
  std::optional<double> value;
};
[[nodiscard]] DownloadProgressBarView downloadProgressBarOf(const DownloadRecord& record);

/// Everything a view reads of one record, for QML: id, name, logo, key,
/// status, statusText, sizeLine, tooltip, failureText, conversionText,
/// conversionWarning, indicator, indicatorValue (-1 moving), barShown,
/// barValue (-1 moving), menu and rowActions (lists of { action, text }).
[[nodiscard]] QVariantMap downloadRecordView(const DownloadRecord& record, const AppLocalizations& l10n);

}  // namespace tavero
