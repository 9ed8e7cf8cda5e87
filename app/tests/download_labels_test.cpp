// The texts of the download state: byte counts, status, failure, conversion
// and refusal lines in English and German, and the view decisions built on
// them (menus, row buttons, indicator, tooltip, size line, progress bar).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/download_presentation.h"
#include "l10n/download_labels.h"
#include "l10n/localization_lookup.h"

namespace tavero {
namespace {

// Each test here lists hand-written record states in a table, runs them through the label and view
// functions, and compares the results word for word. english() and german() look up their messages
// once and keep them in function-local statics, so the references they return stay valid for the
// whole run. recordWith() builds the same film every time, which means two rows can differ only
// through the state they pass in. Conversion progress is not part of that state, so the tests that
// need it set it on the finished record before asking for a label or view.
const AppLocalizations& english() {
  static const AppLocalizations l10n = lookupAppLocalizations(AppLanguage::en);
  return l10n;
}
const AppLocalizations& german() {
  static const AppLocalizations l10n = lookupAppLocalizations(AppLanguage::de);
  return l10n;
}

DownloadRecord recordWith(DownloadRecordState state) {
  return DownloadRecord(Channel("Film", "http://h/movie/u/p/7.mkv"), "/home/u/Downloads", "Film.mkv",
                        DownloadFormat::original, "src|movie:7", "movie:7", "src", state);
}

// Units grow by 1024 although they read KB and MB, so 1,500,000,000 bytes is about 1.397 GB and
// shows as "1.4 GB". The unit is picked before rounding: one byte short of a megabyte stays in KB
// and rounds up to "1024 KB". Small values keep one decimal and 100 has none. TB is the largest
// unit, and a negative count reads as zero.
TEST(DownloadLabels, FormatBytesSteps) {
  // A 64-bit factor keeps the products in the table 64-bit: 5 * 1024^5 is 5 * 2^50, far beyond a
  // 32-bit int.
  const std::int64_t kib = 1024;
  const struct {
    std::int64_t bytes;
    const char* text;
  } rows[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {100 * kib, "100 KB"},
      {kib * kib - 1, "1024 KB"},
      {kib * kib, "1.0 MB"},
      {1'500'000'000, "1.4 GB"},
      {5 * kib * kib * kib * kib * kib, "5120 TB"},
      {-5, "0 B"},
  };
  // The rows have no names, so the byte count is printed to tell which one failed.
  for (const auto& row : rows) EXPECT_EQ(formatBytes(row.bytes), row.text) << row.bytes;
}

TEST(DownloadLabels, WholePercentRoundsDown) {
  EXPECT_EQ(wholePercent(0.999), 99);
  EXPECT_EQ(wholePercent(0.5), 50);
  EXPECT_EQ(wholePercent(1.0), 100);
  EXPECT_EQ(wholePercent(-0.2), 0);
}

struct StatusRow {
  DownloadRecordState state;
  // Kept beside the state because it is a field of the record itself. An empty value and 0.0 are
  // separate cases that must read the same.
  std::optional<double> conversionProgress;
  const char* english;
  const char* german;
};

// A percentage needs a known total: 512 of 1024 gives 50, while 512 without a total gives the
// label with an ellipsis. 999 of 1000 is 99.9 percent and must read 99. When converting, both no
// progress and 0.0 leave the number out, and 0.427 reads 42. German puts a space before the
// percent sign.
TEST(DownloadLabels, StatusLabelsInEnglishAndGerman) {
  using S = DownloadStatus;
  const StatusRow rows[] = {
      {{.status = S::queued}, {}, "Queued", "In der Warteschlange"},
      {{.status = S::downloading, .bytesDone = 512, .bytesTotal = 1024},
       {},
       "Downloading 50%",
       "Wird heruntergeladen: 50 %"},
      {{.status = S::downloading, .bytesDone = 999, .bytesTotal = 1000},
       {},
       "Downloading 99%",
       "Wird heruntergeladen: 99 %"},
      {{.status = S::downloading, .bytesDone = 512}, {}, "Downloading\u2026", "Wird heruntergeladen\u2026"},
      {{.status = S::interrupted}, {}, "Download interrupted", "Download unterbrochen"},
      {{.status = S::failed}, {}, "Download failed", "Download fehlgeschlagen"},
      {{.status = S::converting}, 0.0, "Converting\u2026", "Wird umgewandelt\u2026"},
      {{.status = S::converting}, std::nullopt, "Converting\u2026", "Wird umgewandelt\u2026"},
      {{.status = S::converting}, 0.427, "Converting 42%", "Wird umgewandelt: 42 %"},
      {{.status = S::done}, {}, "Downloaded", "Heruntergeladen"},
  };
  for (const auto& row : rows) {
    // Not const, since the conversion progress is assigned after the record is built.
    DownloadRecord record = recordWith(row.state);
    record.conversionProgress = row.conversionProgress;
    EXPECT_EQ(downloadStatusLabel(record, english()), row.english);
    EXPECT_EQ(downloadStatusLabel(record, german()), row.german);
  }
}

// The expected texts are optional so that "no message" differs from an empty one: a record without
// a failure reason gives no message at all. The HTTP text carries the status code, and a missing
// code is printed as 0.
TEST(DownloadLabels, FailureMessagesInEnglishAndGerman) {
  using F = DownloadFailure;
  const struct {
    std::optional<F> failure;
    std::optional<int> httpStatus;
    std::optional<std::string> english;
    std::optional<std::string> german;
  } rows[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {F::http, 404, "The server rejected the download (error 404).",
       "Der Server hat den Download abgelehnt (Fehler 404)."},
      {F::http, std::nullopt, "The server rejected the download (error 0).",
       "Der Server hat den Download abgelehnt (Fehler 0)."},
      {F::notVideo, std::nullopt, "The server didn't return a video: this title can't be downloaded.",
       "Der Server hat kein Video geliefert: Dieser Titel kann nicht heruntergeladen werden."},
      {F::noSpace, std::nullopt, "Not enough storage space.", "Nicht genügend Speicherplatz."},
      {F::fileSystem, std::nullopt, "Couldn't save the file to the downloads folder.",
       "Die Datei konnte nicht im Download-Ordner gespeichert werden."},
      {F::network, std::nullopt, "The connection was lost. You can resume the download.",
       "Die Verbindung wurde unterbrochen. Du kannst den Download fortsetzen."},
  };
  for (const auto& row : rows) {
    // The status is failed in every row, so the first row shows that the message hangs on the
    // failure reason and not on the status.
    const DownloadRecord record =
        recordWith({.status = DownloadStatus::failed, .failure = row.failure, .httpStatus = row.httpStatus});
    EXPECT_EQ(downloadFailureMessage(record, english()), row.english);
    EXPECT_EQ(downloadFailureMessage(record, german()), row.german);
  }
}

// A conversion that was never requested has no message. The four warning states are those in which
// the requested MP4 did not come about and the original was kept; a file that needed no conversion
// is not among them.
TEST(DownloadLabels, ConversionMessagesAndWarningStates) {
  using C = ConversionState;
  const struct {
    C state;
    std::optional<std::string> english;
    std::optional<std::string> german;
    bool warning;
  } rows[] = {
      {C::notRequested, std::nullopt, std::nullopt, false},
      {C::unneeded, "It was already a compatible MP4: no conversion needed.",
       "Es war bereits ein kompatibles MP4: keine Umwandlung nötig.", false},
      {C::copied, "Converted to MP4 without re-encoding: no quality lost.",
       "Ohne Neukodierung in MP4 umgewandelt: kein Qualitätsverlust.", false},
      {C::audioConverted, "Converted to MP4: the video was kept and only the audio became AAC.",
       "In MP4 umgewandelt: Das Video blieb erhalten, nur der Ton wurde zu AAC.", false},
      {C::converted, "Converted to MP4 (H.264 + AAC).", "In MP4 umgewandelt (H.264 + AAC).", false},
      {C::failed, "Couldn't convert: the original file was kept.",
       "Umwandlung fehlgeschlagen: Die Originaldatei wurde behalten.", true},
      {C::noEncoder, "This computer has no usable video encoder: the original was kept.",
       "Dieser Computer hat keinen nutzbaren Video-Encoder: Das Original wurde behalten.", true},
      {C::engineMissing, "The conversion component is missing: the original was kept.",
       "Die Umwandlungskomponente fehlt: Das Original wurde behalten.", true},
      {C::cancelled, "Conversion cancelled: the original was kept.",
       "Umwandlung abgebrochen: Das Original wurde behalten.", true},
  };
  for (const auto& row : rows) {
    // Whatever the status: a queued record still says how its last conversion went.
    for (const DownloadStatus status : {DownloadStatus::done, DownloadStatus::queued}) {
      const DownloadRecord record = recordWith({.status = status, .conversion = row.state});
      EXPECT_EQ(downloadConversionMessage(record, english()), row.english);
      EXPECT_EQ(downloadConversionMessage(record, german()), row.german);
    }
    // The warning depends on the conversion state alone, so one check per row is enough, outside
    // the loop over statuses.
    EXPECT_EQ(isConversionWarning(row.state), row.warning) << conversionStateName(row.state);
  }
}

// The message is made from the block reason and the language alone, so no record is built here.
TEST(DownloadLabels, BlockMessagesInEnglishAndGerman) {
  const struct {
    DownloadBlock block;
    const char* english;
    const char* german;
  } rows[] = {
      {DownloadBlock::live, "Live channels can't be downloaded.", "Live-Sender können nicht heruntergeladen werden."},
      {DownloadBlock::hls,
       "This title is streamed over HLS (.m3u8), a segmented format that can't be saved as a video file.",
       "Dieser Titel wird über HLS (.m3u8) gestreamt, ein segmentiertes Format, das sich nicht als Videodatei "
       "speichern lässt."},
      {DownloadBlock::transportStream, "This title is a continuous stream (.ts), not a video file.",
       "Dieser Titel ist ein fortlaufender Stream (.ts), keine Videodatei."},
      {DownloadBlock::audioOnly, "This file is audio only.", "Diese Datei enthält nur Ton."},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(downloadBlockMessage(row.block, english()), row.english);
    EXPECT_EQ(downloadBlockMessage(row.block, german()), row.german);
  }
}

// Turns actions into their names, so that a failed comparison prints readable words. The order is
// kept, which makes the comparisons below check the order of the buttons as well as which ones
// there are.
std::vector<std::string> names(const std::vector<DownloadAction>& actions) {
  std::vector<std::string> out;
  for (const DownloadAction action : actions) out.emplace_back(downloadActionName(action));
  return out;
}

// Menu and row offer the same actions for every status but converting: there the menu ends with
// "delete" and the row with "cancel". The lists are compared in order, so moving an action also
// fails.
TEST(DownloadViews, MenuAndRowActionsPerStatus) {
  using S = DownloadStatus;
  using V = std::vector<std::string>;
  const struct {
    S status;
    V menu;
    V row;
  } rows[] = {
      {S::queued, V{"cancel"}, V{"cancel"}},
      {S::downloading, V{"pause", "cancel"}, V{"pause", "cancel"}},
      {S::interrupted, V{"resume", "delete"}, V{"resume", "delete"}},
      {S::failed, V{"retry", "delete"}, V{"retry", "delete"}},
      // Never "Cancel download" while converting: that would lose the file.
      {S::converting, V{"skipConversion", "delete"}, V{"skipConversion", "cancel"}},
      {S::done, V{"showFolder", "delete"}, V{"showFolder", "delete"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(names(downloadMenuActions(row.status)), row.menu) << downloadStatusName(row.status);
    EXPECT_EQ(names(downloadRowActions(row.status)), row.row) << downloadStatusName(row.status);
  }
  EXPECT_EQ(downloadActionText(DownloadAction::skipConversion, english()), "Cancel conversion (keep the original)");
  EXPECT_EQ(downloadActionText(DownloadAction::remove, english()), "Delete download");
}

// An empty value means that no fraction is known, and 0.0 means a bar that stands still and empty.
// An interrupted download without a total therefore has 0.0 for its bar, while a queued one has no
// value. Conversion progress of 0.0 counts as unknown, but 0.6 is passed on to both ring and bar.
// A done record shows a warning only if its conversion state is one, as with noEncoder but not
// copied.
TEST(DownloadViews, IndicatorAndProgressBarPerStatus) {
  using S = DownloadStatus;
  using K = DownloadIndicatorKind;
  const struct {
    DownloadRecordState state;
    std::optional<double> conversionProgress;
    K kind;
    std::optional<double> ring;
    // Checked apart from the value, because an empty value occurs both with a visible bar and with
    // none.
    bool barShown;
    std::optional<double> bar;
  } rows[] = {
      {{.status = S::queued}, {}, K::ring, std::nullopt, true, std::nullopt},
      {{.status = S::downloading, .bytesDone = 256, .bytesTotal = 1024}, {}, K::ring, 0.25, true, 0.25},
      {{.status = S::downloading, .bytesDone = 256}, {}, K::ring, std::nullopt, true, std::nullopt},
      {{.status = S::interrupted, .bytesDone = 256}, {}, K::paused, std::nullopt, true, 0.0},
      {{.status = S::interrupted, .bytesDone = 512, .bytesTotal = 1024}, {}, K::paused, std::nullopt, true, 0.5},
      {{.status = S::failed}, {}, K::error, std::nullopt, false, std::nullopt},
      {{.status = S::converting}, 0.0, K::conversionRing, std::nullopt, true, std::nullopt},
      {{.status = S::converting}, 0.6, K::conversionRing, 0.6, true, 0.6},
      {{.status = S::done}, {}, K::done, std::nullopt, false, std::nullopt},
      {{.status = S::done, .conversion = ConversionState::noEncoder},
       {},
       K::warning,
       std::nullopt,
       false,
       std::nullopt},
      {{.status = S::done, .conversion = ConversionState::copied}, {}, K::done, std::nullopt, false, std::nullopt},
  };
  for (const auto& row : rows) {
    DownloadRecord record = recordWith(row.state);
    record.conversionProgress = row.conversionProgress;
    const DownloadIndicatorView indicator = downloadIndicatorOf(record);
    const DownloadProgressBarView bar = downloadProgressBarOf(record);
    const std::string what = std::string(downloadStatusName(record.status));
    EXPECT_EQ(indicator.kind, row.kind) << what;
    EXPECT_EQ(indicator.value, row.ring) << what;
    EXPECT_EQ(bar.shown, row.barShown) << what;
    EXPECT_EQ(bar.value, row.bar) << what;
  }
}

// The size line is the status label followed by the sizes, and the tooltip is the label with a
// reason on a second line if there is one. 1 MB of 3 MB is 33.3 percent and reads 33. The German
// line translates the words but keeps the decimal point in the sizes.
TEST(DownloadViews, TooltipAndSizeLine) {
  const DownloadRecord running =
      recordWith({.status = DownloadStatus::downloading, .bytesDone = 1024 * 1024, .bytesTotal = 3 * 1024 * 1024});
  EXPECT_EQ(downloadSizeLine(running, english()), "Downloading 33% · 1.0 MB of 3.0 MB");
  EXPECT_EQ(downloadSizeLine(running, german()), "Wird heruntergeladen: 33 % · 1.0 MB von 3.0 MB");
  EXPECT_EQ(downloadTooltip(running, english()), "Downloading 33%");

  // The total differs from the bytes done on purpose: a finished download must show only what it
  // has, 1536 / 1024 = 1.5 KB, and no "of 4.0 KB".
  const DownloadRecord done = recordWith(
      {.status = DownloadStatus::done, .bytesDone = 1536, .bytesTotal = 4096, .conversion = ConversionState::failed});
  EXPECT_EQ(downloadSizeLine(done, english()), "Downloaded · 1.5 KB");
  EXPECT_EQ(downloadTooltip(done, english()), "Downloaded\nCouldn't convert: the original file was kept.");

  // The failure wins over the conversion on the second line.
  const DownloadRecord failed = recordWith({.status = DownloadStatus::failed,
                                            .bytesDone = 10,
                                            .failure = DownloadFailure::noSpace,
                                            .conversion = ConversionState::cancelled});
  EXPECT_EQ(downloadTooltip(failed, english()), "Download failed\nNot enough storage space.");
  // The size line leaves the reason to the tooltip, and without a total it gives just the bytes
  // received.
  EXPECT_EQ(downloadSizeLine(failed, english()), "Download failed · 10 B");
}

}  // namespace
}  // namespace tavero
