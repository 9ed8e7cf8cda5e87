/*
 * Turns one download record into the strings, numbers and flags that QML shows. downloadRecordView
 * builds the whole map and calls the smaller functions for the menu, the row buttons, the
 * indicator, the bar and the texts, whose choices rest mainly on the record's status. Nothing is
 * kept between calls, so a record that has changed needs a new map. Enumerators leave as name
 * strings, and an absent number leaves as -1.
 */
#include "app/download_presentation.h"

#include <QVariantList>

#include "glue/qt_text.h"
#include "l10n/download_labels.h"

namespace tavero {

// The result is the "action" value in the maps given to QML, so renaming one here changes what QML
// receives. DownloadAction::remove gives "delete", the one name that differs from its enumerator.
std::string_view downloadActionName(DownloadAction action) noexcept {
  switch (action) {
    case DownloadAction::pause:
      return "pause";
    case DownloadAction::resume:
      return "resume";
    case DownloadAction::retry:
      return "retry";
    case DownloadAction::cancel:
      return "cancel";
    case DownloadAction::remove:
      return "delete";
    case DownloadAction::showFolder:
      return "showFolder";
    case DownloadAction::skipConversion:
      return "skipConversion";
  }
  // The switch covers each enumerator and has no default, so only a value outside the enumeration
  // gets here, and a compiler can warn when a new enumerator lacks a case.
  return "delete";
}

std::string downloadActionText(DownloadAction action, const AppLocalizations& l10n) {
  switch (action) {
    case DownloadAction::pause:
      return std::string(l10n.downloadMenuPause());
    case DownloadAction::resume:
      return std::string(l10n.downloadMenuResume());
    case DownloadAction::retry:
      return std::string(l10n.downloadMenuRetry());
    case DownloadAction::cancel:
      return std::string(l10n.downloadMenuCancel());
    case DownloadAction::remove:
      return std::string(l10n.downloadMenuDelete());
    case DownloadAction::showFolder:
      return std::string(l10n.downloadMenuShowFolder());
    case DownloadAction::skipConversion:
      return std::string(l10n.downloadMenuSkipConversion());
  }
  // A value outside the enumeration gets an empty text.
  return {};
}

namespace {

// The one action that belongs to a status alone; cancel or delete is added by downloadMenuActions.
// A queued download has none, so its menu holds only cancel.
std::optional<DownloadAction> ownActionOf(DownloadStatus status) {
  switch (status) {
    case DownloadStatus::downloading:
      return DownloadAction::pause;
    case DownloadStatus::interrupted:
      return DownloadAction::resume;
    case DownloadStatus::failed:
      return DownloadAction::retry;
    case DownloadStatus::done:
      return DownloadAction::showFolder;
    case DownloadStatus::converting:
      return DownloadAction::skipConversion;
    case DownloadStatus::queued:
      return std::nullopt;
  }
  return std::nullopt;
}

// Converting does not count as running here. The menu therefore offers delete during a conversion,
// while downloadRowActions adds that status itself to offer cancel.
bool stillRunning(DownloadStatus status) {
  return status == DownloadStatus::queued || status == DownloadStatus::downloading;
}

}  // namespace

// The list has one or two entries and is never empty: queued gives {cancel}, interrupted gives
// {resume, remove}.
std::vector<DownloadAction> downloadMenuActions(DownloadStatus status) {
  std::vector<DownloadAction> actions;
  if (const auto own = ownActionOf(status)) actions.push_back(*own);
  actions.push_back(stillRunning(status) ? DownloadAction::cancel : DownloadAction::remove);
  return actions;
}

// At most one of the five status tests holds, so a row has one or two buttons. Converting gives
// {skipConversion, cancel} here, but {skipConversion, remove} in the menu.
std::vector<DownloadAction> downloadRowActions(DownloadStatus status) {
  std::vector<DownloadAction> actions;
  if (status == DownloadStatus::done) actions.push_back(DownloadAction::showFolder);
  if (status == DownloadStatus::converting) actions.push_back(DownloadAction::skipConversion);
  if (status == DownloadStatus::downloading) actions.push_back(DownloadAction::pause);
  if (status == DownloadStatus::interrupted) actions.push_back(DownloadAction::resume);
  if (status == DownloadStatus::failed) actions.push_back(DownloadAction::retry);
  const bool cancels = stillRunning(status) || status == DownloadStatus::converting;
  actions.push_back(cancels ? DownloadAction::cancel : DownloadAction::remove);
  return actions;
}

DownloadIndicatorView downloadIndicatorOf(const DownloadRecord& record) {
  switch (record.status) {
    case DownloadStatus::queued:
      return {DownloadIndicatorKind::ring, std::nullopt};
    case DownloadStatus::downloading:
      // An absent progress is passed on as it is, and the ring then moves instead of showing a
      // share.
      return {DownloadIndicatorKind::ring, record.progress()};
    case DownloadStatus::interrupted:
      return {DownloadIndicatorKind::paused, std::nullopt};
    case DownloadStatus::failed:
      return {DownloadIndicatorKind::error, std::nullopt};
    case DownloadStatus::converting:
      // Zero counts as not known yet, so the ring moves rather than standing empty: 0.0 gives no
      // value, 0.25 gives 0.25. The presence test must come first, because the second half
      // dereferences the optional.
      if (record.conversionProgress && *record.conversionProgress > 0.0) {
        return {DownloadIndicatorKind::conversionRing, record.conversionProgress};
      }
      return {DownloadIndicatorKind::conversionRing, std::nullopt};
    case DownloadStatus::done:
      // The conversion's outcome is looked at only once the record is done; in the other statuses
      // it does not change the indicator.
      return {isConversionWarning(record.conversion) ? DownloadIndicatorKind::warning : DownloadIndicatorKind::done,
              std::nullopt};
  }
  return {};
}

std::string_view downloadIndicatorName(DownloadIndicatorKind kind) noexcept {
  switch (kind) {
    case DownloadIndicatorKind::ring:
      return "ring";
    case DownloadIndicatorKind::conversionRing:
      return "conversionRing";
    case DownloadIndicatorKind::paused:
      return "paused";
    case DownloadIndicatorKind::error:
      return "error";
    case DownloadIndicatorKind::warning:
      return "warning";
    case DownloadIndicatorKind::done:
      return "done";
  }
  return "ring";
}

std::string downloadTooltip(const DownloadRecord& record, const AppLocalizations& l10n) {
  std::string text = downloadStatusLabel(record, l10n);
  std::optional<std::string> second = downloadFailureMessage(record, l10n);
  // The conversion message is asked for only when there is no failure text. With neither, the
  // tooltip stays a single line without a trailing line break.
  if (!second) second = downloadConversionMessage(record, l10n);
  if (second) text += "\n" + *second;
  return text;
}

std::string downloadSizeLine(const DownloadRecord& record, const AppLocalizations& l10n) {
  std::string size;
  // A finished record shows bytesDone alone even when a total is known. The test for bytesTotal
  // also guards the dereference in the other branch.
  if (record.status == DownloadStatus::done || !record.bytesTotal) {
    size = formatBytes(record.bytesDone);
  } else {
    size = l10n.downloadsBytes(formatBytes(record.bytesDone), formatBytes(*record.bytesTotal));
  }
  return downloadStatusLabel(record, l10n) + " · " + size;
}

DownloadProgressBarView downloadProgressBarOf(const DownloadRecord& record) {
  switch (record.status) {
    case DownloadStatus::queued:
      return {true, std::nullopt};
    case DownloadStatus::converting:
      // The same rule as in downloadIndicatorOf, so bar and ring agree: at 0.0 both move, and
      // above it both show the value. Change the two together.
      if (record.conversionProgress && *record.conversionProgress > 0.0) return {true, record.conversionProgress};
      return {true, std::nullopt};
    case DownloadStatus::downloading:
      return {true, record.progress()};
    case DownloadStatus::interrupted:
      // An interrupted download must not look active, so an unknown progress becomes 0.0, a bar
      // standing still at empty. Without value_or the bar would move, as it does for downloading.
      return {true, record.progress().value_or(0.0)};
    case DownloadStatus::failed:
    case DownloadStatus::done:
      return {false, std::nullopt};
  }
  return {};
}

namespace {

// Keeps the order of the actions, which is the order in which QML receives the entries.
QVariantList actionList(const std::vector<DownloadAction>& actions, const AppLocalizations& l10n) {
  QVariantList list;
  for (const DownloadAction action : actions) {
    list.append(QVariantMap{{QStringLiteral("action"), toQString(downloadActionName(action))},
                            {QStringLiteral("text"), toQString(downloadActionText(action, l10n))}});
  }
  return list;
}

}  // namespace

// The failure and conversion texts are each given on their own here, while the tooltip shows at
// most one of them. An absent text becomes a null QString, and an absent indicator or bar value
// becomes -1.0; a value of 0.4 passes unchanged.
QVariantMap downloadRecordView(const DownloadRecord& record, const AppLocalizations& l10n) {
  const DownloadIndicatorView indicator = downloadIndicatorOf(record);
  const DownloadProgressBarView bar = downloadProgressBarOf(record);
  const std::optional<std::string> failure = downloadFailureMessage(record, l10n);
  const std::optional<std::string> conversion = downloadConversionMessage(record, l10n);
  return QVariantMap{
      {QStringLiteral("id"), toQString(record.id)},
      {QStringLiteral("name"), toQString(record.channel.name())},
      {QStringLiteral("logo"), toQString(record.channel.logo().value_or(""))},
      {QStringLiteral("key"), toQString(record.key)},
      {QStringLiteral("status"), toQString(downloadStatusName(record.status))},
      {QStringLiteral("statusText"), toQString(downloadStatusLabel(record, l10n))},
      {QStringLiteral("sizeLine"), toQString(downloadSizeLine(record, l10n))},
      {QStringLiteral("tooltip"), toQString(downloadTooltip(record, l10n))},
      {QStringLiteral("failureText"), failure ? toQString(*failure) : QString()},
      {QStringLiteral("conversionText"), conversion ? toQString(*conversion) : QString()},
      {QStringLiteral("conversionWarning"), isConversionWarning(record.conversion)},
      {QStringLiteral("indicator"), toQString(downloadIndicatorName(indicator.kind))},
      {QStringLiteral("indicatorValue"), indicator.value.value_or(-1.0)},
      {QStringLiteral("barShown"), bar.shown},
      {QStringLiteral("barValue"), bar.value.value_or(-1.0)},
      {QStringLiteral("menu"), actionList(downloadMenuActions(record.status), l10n)},
      {QStringLiteral("rowActions"), actionList(downloadRowActions(record.status), l10n)},
  };
}

}  // namespace tavero
