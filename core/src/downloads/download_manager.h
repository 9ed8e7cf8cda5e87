#pragma once
// The download queue: owns every DownloadRecord, runs at most two transfers
// at once, puts finished files in place, hands finished mp4Compatible files
// one at a time to the converter, restores its records after a restart and
// stores them at every change of state.
//
// Confined to the event loop: every member is called there, and change
// events arrive there (posted through the TaskRunner). Transfers run on
// TaskLane::download workers, conversions on a TaskLane::compute worker; a
// worker's progress comes back to the loop at most every 250 ms, and a change
// inside that interval is announced at its end rather than dropped, so a
// transfer that stalls still shows the last count it reached.
//
// Files of a record, all in its directory: "<fileName>", "<fileName>.part"
// during the transfer and "<fileName>.convirtiendo" during the conversion.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/download_record.h"
#include "downloads/download_support.h"
#include "downloads/http_download.h"
#include "models/channel.h"
#include "util/cancel_token.h"
#include "util/coalescing_writer.h"
#include "util/listeners.h"
#include "util/scheduler.h"
#include "util/task_runner.h"

namespace tavero {

/// What a conversion ended with: the state and the converter's detail text.
struct DownloadConversionOutcome {
  ConversionState state = ConversionState::failed;
  std::optional<std::string> detail;
};

/// Converts `input` into `output` (the work file), reporting a fraction 0..1
/// as it goes; ends with ConversionState::cancelled soon after `abort` fires.
/// Blocking; runs on a worker. A thrown exception counts as `failed` with
/// its text as the detail.
using DownloadConverter =
    std::function<DownloadConversionOutcome(const std::string& input, const std::string& output,
                                            const std::function<void(double)>& onProgress, const CancelToken& abort)>;

/// Fetches one title into its partial file: downloadToPart unless a test
/// gives another.
using DownloadTransfer = std::function<HttpDownloadResult(const std::string& url, const std::string& part,
                                                          const StringMap& headers, const DownloadProgress& onProgress,
                                                          DownloadAbort& abort, const PartVersion& version)>;

using DownloadClock = std::function<std::chrono::steady_clock::time_point()>;

struct DownloadManagerParts {
  /// Runs transfers and conversions and delivers events; must outlive the
  /// manager.
  TaskRunner* runner = nullptr;
  /// The download folder at the moment of a request. Stored absolute.
  std::function<std::string()> folder{};
  /// The stored record list ("downloads_v1"), or nothing.
  std::function<std::optional<std::string>()> load{};
  /// Stores the record list; may finish later; failures are the callee's.
  /// Called on the event loop, or with saveInBackground on the manager's
  /// writer thread (one call at a time, in order, never after the manager's
  /// destructor has returned).
  std::function<void(std::string)> save{};
  DownloadConverter convert{};
  /// Empty: downloadToPart with its usual time-outs.
  DownloadTransfer transfer{};
  /// Empty: std::chrono::steady_clock. Called on workers too (progress is
  /// throttled there before it is posted), so it must be thread-safe.
  DownloadClock clock{};
  /// Delays a change that comes inside the event interval to the interval's
  /// end; must outlive the manager. Null: such a change is announced at once
  /// (nothing is held back, nothing is dropped).
  Scheduler* scheduler = nullptr;
  /// True: the record list is turned into JSON and saved on a thread of the
  /// manager's own, and only its newest state (a list still waiting when a
  /// newer one comes is skipped); the event loop only copies the records.
  /// False: both on the event loop at every change of state.
  bool saveInBackground = false;
};

class DownloadManager {
 public:
  static constexpr std::size_t kMaxTransfers = 2;
  static constexpr std::chrono::milliseconds kEventInterval{250};

  explicit DownloadManager(DownloadManagerParts parts);
  /// Stops running transfers (keeping their partial files) and conversions,
  /// and waits until the last record list handed to the writer is saved.
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  /// Replaces the records with the stored list. Records that were busy come
  /// back interrupted (a conversion as done and cancelled, its work file
  /// deleted); nothing is stored, announced or started.
  void restore();

  /// Requests a title. A blocked title is refused (its support returned).
  /// A new title is queued under a free name in the current folder; an
  /// interrupted or failed one is resumed; any other is left alone.
  DownloadSupport enqueue(const std::string& sourceId, const Channel& channel, DownloadFormat format);
  /// A running transfer stops with its partial file kept; a queued record
  /// becomes interrupted. Conversions cannot be paused.
  void pause(const std::string& id);
  /// Queues an interrupted or failed record again; the partial file's length
  /// is where it continues.
  void resume(const std::string& id);
  /// Removes the record and its files (a running transfer's once it stops).
  void remove(const std::string& id);
  /// Cancels the running conversion of that record: the downloaded file stays.
  void skipConversion(const std::string& id);

  [[nodiscard]] std::shared_ptr<const DownloadRecord> recordOf(const std::string& sourceId,
                                                               const std::string& key) const;
  /// Every record, newest first by addedAt.
  [[nodiscard]] std::vector<std::shared_ptr<const DownloadRecord>> records() const;
  /// Records that are queued, downloading or converting.
  [[nodiscard]] std::size_t activeCount() const;
  /// The file's path when the record is done and the file exists.
  [[nodiscard]] std::optional<std::string> pathOf(const DownloadRecord& record) const;
  /// Blocks until the record list as it is now has been saved.
  void flushSaves();

  /// Called on the event loop after changes (several changes may give one
  /// call; progress at most every 250 ms).
  ListenerId addChangeListener(std::function<void()> listener) { return changes_.add(std::move(listener)); }
  void removeChangeListener(ListenerId id) { changes_.remove(id); }

 private:
  struct Progress;
  struct ActiveTransfer {
    std::shared_ptr<DownloadRecord> record;
    std::shared_ptr<DownloadAbort> abort;
    // Resumed after a pause while the transfer was still stopping: queued
    // again once it has stopped.
    bool resumeWanted = false;
  };
  struct RunningConversion {
    std::shared_ptr<DownloadRecord> record;
    std::shared_ptr<CancelToken> abort;
  };

  using RecordPtr = std::shared_ptr<DownloadRecord>;

  [[nodiscard]] RecordPtr find(const std::string& id) const;
  [[nodiscard]] bool isCurrent(const RecordPtr& record) const;
  [[nodiscard]] const ActiveTransfer* activeOf(const RecordPtr& record) const;
  [[nodiscard]] bool transferRunsFor(const std::string& id) const;
  [[nodiscard]] std::string uniqueNameIn(const std::string& directory, const std::string& name) const;
  [[nodiscard]] bool isClaimed(const std::string& directory, const std::string& fileName) const;

  void emit(bool force);
  void notifyLater(std::chrono::milliseconds delay);
  /// Runs fn on the loop after delay (at once without a scheduler); nothing
  /// when the manager is gone by then.
  void later(std::chrono::milliseconds delay, std::function<void()> fn);
  /// later() as workers' posted calls reach it: nothing once the manager is
  /// gone.
  [[nodiscard]] std::function<void(std::chrono::milliseconds, std::function<void()>)> deliverer();
  void persist();
  void pump();
  void run(const RecordPtr& record);
  void finishTransfer(const RecordPtr& record, const std::shared_ptr<DownloadAbort>& abort,
                      std::optional<HttpDownloadResult> result, std::exception_ptr error);
  void putInPlace(const RecordPtr& record, const HttpDownloadResult& result);
  void scheduleConversion(const RecordPtr& record);
  void startNextConversion();
  void finishConversion(const RecordPtr& record, DownloadConversionOutcome outcome);
  void deleteFilesOf(const DownloadRecord& record);

  DownloadManagerParts parts_;
  std::vector<RecordPtr> records_;  // in the order first added
  std::vector<ActiveTransfer> active_;
  std::optional<RunningConversion> converting_;
  std::vector<RecordPtr> conversionQueue_;
  std::chrono::steady_clock::time_point lastEvent_{};
  bool eventPosted_ = false;
  TimerId delayedEvent_ = 0;
  ListenerList<> changes_;
  // Declared after everything a save reads, so it is flushed and joined
  // first (save() of the parts included).
  std::unique_ptr<CoalescingWriter> writer_;
  // Continuations and posted calls check this before touching the manager.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// The path of a file in a folder: the folder, "/" and the name.
[[nodiscard]] std::string downloadPath(const std::string& directory, const std::string& fileName);

}  // namespace tavero
