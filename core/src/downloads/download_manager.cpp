#include "downloads/download_manager.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "downloads/download_names.h"
#include "models/content_keys.h"
#include "util/json.h"
#include "util/log.h"
#include "util/redact.h"
#include "util/text.h"

namespace tavero {

namespace {

constexpr std::string_view kPartSuffix = ".part";

// A failure of the file system while putting a file in place.
class PlaceError : public std::runtime_error {
 public:
  PlaceError(const std::string& what, int code)
      : std::runtime_error(what + ": " + std::generic_category().message(code)) {}
};

// Whether a path names anything. An error other than "not there" counts as
// there: a name is never given out when its slot cannot be checked.
bool pathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Whether a path names anything; nothing when that cannot be told (the
// folder may not be searched, or a file stands in its path).
std::optional<bool> pathTaken(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT) return false;
  return std::nullopt;
}

std::optional<std::int64_t> fileLength(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

void deleteQuietly(const std::string& path) { ::unlink(path.c_str()); }

// Renames `from` to `to` unless `to` exists. False when it exists.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw PlaceError("rename failed", errno);
  // A file system without RENAME_NOREPLACE: a hard link fails when the name
  // is taken, and cannot replace anything either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EPERM && errno != ENOTSUP && errno != EXDEV) throw PlaceError("rename failed", errno);
  // Neither (FAT and the like): check, then rename.
  if (pathExists(to)) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) throw PlaceError("rename failed", errno);
  return true;
}

bool endsWithMp4(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return tail == ".mp4";
}

// The name before its last dot, when that dot is not the first character.
std::string stemOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

std::string absoluteFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(folder), error);
  if (error) path = std::filesystem::path("/") / folder;
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string downloadPath(const std::string& directory, const std::string& fileName) {
  return directory + "/" + fileName;
}

// The latest progress of a worker and whether a report of it is on its way
// to the event loop. The worker sends at most one report per interval: one
// that comes inside the interval is sent at its end (and carries whatever is
// latest by then), never dropped.
struct DownloadManager::Progress {
  std::mutex mutex;
  std::int64_t received = 0;
  std::optional<std::int64_t> total;
  double fraction = 0;
  SteadyTime lastPost{};  // when the last report was (or will be) applied
  bool posted = false;

  // Records a report (under the mutex); the delay before it may be applied,
  // or nothing when one is already on its way.
  std::optional<std::chrono::milliseconds> takeSlot(SteadyTime now) {
    if (posted) return std::nullopt;
    posted = true;
    std::chrono::milliseconds wait{0};
    if (lastPost != SteadyTime{} && now - lastPost < kEventInterval) {
      wait = std::chrono::ceil<std::chrono::milliseconds>(kEventInterval - (now - lastPost));
    }
    lastPost = now + wait;
    return wait;
  }
};

DownloadManager::DownloadManager(DownloadManagerParts parts) : parts_(std::move(parts)) {
  if (!parts_.clock) parts_.clock = [] { return std::chrono::steady_clock::now(); };
  if (!parts_.transfer) {
    parts_.transfer = [](const std::string& url, const std::string& part, const StringMap& headers,
                         const DownloadProgress& onProgress, DownloadAbort& abort, const PartVersion& version) {
      DownloadTransferOptions options;
      options.version = version;
      return downloadToPart(url, part, headers, onProgress, abort, true, options);
    };
  }
}

DownloadManager::~DownloadManager() {
  *alive_ = false;
  for (const ActiveTransfer& transfer : active_) transfer.abort->abort(true);
  if (converting_) converting_->abort->cancel();
  if (parts_.scheduler != nullptr) cancelTimer(*parts_.scheduler, delayedEvent_);
  writer_.reset();  // the last list handed over is saved before save() goes
}

DownloadManager::RecordPtr DownloadManager::find(const std::string& id) const {
  for (const RecordPtr& record : records_) {
    if (record->id == id) return record;
  }
  return nullptr;
}

bool DownloadManager::isCurrent(const RecordPtr& record) const {
  return std::find(records_.begin(), records_.end(), record) != records_.end();
}

const DownloadManager::ActiveTransfer* DownloadManager::activeOf(const RecordPtr& record) const {
  for (const ActiveTransfer& transfer : active_) {
    if (transfer.record == record) return &transfer;
  }
  return nullptr;
}

bool DownloadManager::transferRunsFor(const std::string& id) const {
  return std::any_of(active_.begin(), active_.end(),
                     [&](const ActiveTransfer& transfer) { return transfer.record->id == id; });
}

bool DownloadManager::isClaimed(const std::string& directory, const std::string& fileName) const {
  const std::string lower = toLowerText(fileName);
  return std::any_of(records_.begin(), records_.end(), [&](const RecordPtr& record) {
    return record->directory == directory && toLowerText(record->fileName) == lower;
  });
}

std::string DownloadManager::uniqueNameIn(const std::string& directory, const std::string& name) const {
  return uniqueFileName(name, [&](std::string_view candidate) {
    const std::string path = downloadPath(directory, std::string(candidate));
    const std::optional<bool> file = pathTaken(path);
    const std::optional<bool> part = pathTaken(path + std::string(kPartSuffix));
    // A folder whose entries cannot be looked at gives every candidate the
    // same error: only the records decide there, so the search ends, and
    // opening the partial file (or the rename, which replaces nothing) then
    // fails with that error.
    if (!file || !part) return isClaimed(directory, std::string(candidate));
    return *file || *part || isClaimed(directory, std::string(candidate));
  });
}

void DownloadManager::emit(bool force) {
  const SteadyTime now = parts_.clock();
  if (!force && now - lastEvent_ < kEventInterval && parts_.scheduler != nullptr) {
    // Inside the interval: announced at its end, where the listeners read
    // whatever is latest then.
    if (delayedEvent_ == 0) {
      notifyLater(std::chrono::ceil<std::chrono::milliseconds>(kEventInterval - (now - lastEvent_)));
    }
    return;
  }
  if (parts_.scheduler != nullptr) cancelTimer(*parts_.scheduler, delayedEvent_);
  lastEvent_ = now;
  if (eventPosted_) return;  // the listeners will see this change too
  eventPosted_ = true;
  parts_.runner->post([this, alive = std::weak_ptr<bool>(alive_)] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    eventPosted_ = false;
    changes_.notify();
  });
}

void DownloadManager::notifyLater(std::chrono::milliseconds delay) {
  delayedEvent_ = parts_.scheduler->schedule(delay, [this, alive = std::weak_ptr<bool>(alive_)] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    delayedEvent_ = 0;
    emit(true);
  });
}

void DownloadManager::later(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (delay.count() <= 0 || parts_.scheduler == nullptr) {
    fn();
    return;
  }
  parts_.scheduler->schedule(delay, [alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)] {
    const auto live = alive.lock();
    if (live && *live) fn();
  });
}

std::function<void(std::chrono::milliseconds, std::function<void()>)> DownloadManager::deliverer() {
  return [this, alive = std::weak_ptr<bool>(alive_)](std::chrono::milliseconds delay, std::function<void()> fn) {
    const auto live = alive.lock();
    if (live && *live) later(delay, std::move(fn));
  };
}

void DownloadManager::persist() {
  if (!parts_.save) return;
  if (!parts_.saveInBackground) {
    OrderedJson list = OrderedJson::array();
    for (const RecordPtr& record : records_) list.push_back(record->toJson());
    parts_.save(dumpJson(list));
    return;
  }
  // The loop copies the records as they are now (records change in place);
  // the writer turns the newest copy into JSON and saves it.
  auto copies = std::make_shared<std::vector<DownloadRecord>>();
  copies->reserve(records_.size());
  for (const RecordPtr& record : records_) copies->push_back(*record);
  if (!writer_) writer_ = std::make_unique<CoalescingWriter>();
  writer_->submit([save = parts_.save, copies] {
    OrderedJson list = OrderedJson::array();
    for (const DownloadRecord& record : *copies) list.push_back(record.toJson());
    save(dumpJson(list));
  });
}

void DownloadManager::flushSaves() {
  if (writer_) writer_->flush();
}

void DownloadManager::restore() {
  records_.clear();
  const std::optional<std::string> text = parts_.load ? parts_.load() : std::nullopt;
  if (!text || text->empty()) return;
  const std::optional<OrderedJson> list = parseJson(*text);
  if (!list || !list->is_array()) return;
  for (const OrderedJson& element : *list) {
    std::optional<DownloadRecord> read = DownloadRecord::fromJson(element);
    if (!read) continue;
    auto record = std::make_shared<DownloadRecord>(std::move(*read));
    const std::string path = downloadPath(record->directory, record->fileName);
    if (record->status == DownloadStatus::converting) {
      record->status = DownloadStatus::done;
      record->conversion = ConversionState::cancelled;
      deleteQuietly(path + std::string(kConversionWorkSuffix));
    } else if (record->status == DownloadStatus::queued || record->status == DownloadStatus::downloading) {
      record->status = DownloadStatus::interrupted;
    }
    if (record->status != DownloadStatus::done) {
      record->bytesDone = fileLength(path + std::string(kPartSuffix)).value_or(0);
    }
    const auto same = std::find_if(records_.begin(), records_.end(),
                                   [&](const RecordPtr& earlier) { return earlier->id == record->id; });
    if (same != records_.end()) {
      *same = std::move(record);
    } else {
      records_.push_back(std::move(record));
    }
  }
}

DownloadSupport DownloadManager::enqueue(const std::string& sourceId, const Channel& channel, DownloadFormat format) {
  const DownloadSupport support = downloadSupportOf(channel);
  if (!support.allowed()) return support;
  const std::string key = contentKey(channel);
  const std::string id = DownloadRecord::idOf(sourceId, key);
  if (const RecordPtr existing = find(id)) {
    if (existing->status == DownloadStatus::interrupted || existing->status == DownloadStatus::failed) resume(id);
    return support;
  }
  const std::string directory = absoluteFolder(parts_.folder ? parts_.folder() : std::string());
  const std::string name =
      uniqueNameIn(directory, downloadFileName(channel.name(), downloadExtensionFor(channel.url(), std::nullopt)));
  records_.push_back(std::make_shared<DownloadRecord>(channel, directory, name, format, id, key, sourceId));
  persist();
  emit(true);
  pump();
  return support;
}

void DownloadManager::pause(const std::string& id) {
  const RecordPtr record = find(id);
  if (!record) return;
  for (ActiveTransfer& transfer : active_) {
    if (transfer.record != record) continue;
    transfer.abort->abort(true);
    transfer.resumeWanted = false;
    return;
  }
  if (record->status == DownloadStatus::queued) {
    record->status = DownloadStatus::interrupted;
    persist();
    emit(true);
  }
}

void DownloadManager::resume(const std::string& id) {
  const RecordPtr record = find(id);
  if (!record) return;
  for (ActiveTransfer& transfer : active_) {
    if (transfer.record != record) continue;
    const auto stopping = transfer.abort->aborted();
    if (stopping && stopping->keep()) transfer.resumeWanted = true;
    return;
  }
  if (record->status != DownloadStatus::interrupted && record->status != DownloadStatus::failed) return;
  record->status = DownloadStatus::queued;
  record->failure.reset();
  record->httpStatus.reset();
  persist();
  emit(true);
  pump();
}

void DownloadManager::remove(const std::string& id) {
  const RecordPtr record = find(id);
  if (!record) return;
  records_.erase(std::find(records_.begin(), records_.end(), record));
  const ActiveTransfer* transfer = activeOf(record);
  if (transfer) transfer->abort->abort(false);
  if (converting_ && converting_->record == record) converting_->abort->cancel();
  persist();
  emit(true);
  // A running transfer still writes the partial file: it deletes the files
  // when it has stopped.
  if (!transfer) deleteFilesOf(*record);
}

void DownloadManager::skipConversion(const std::string& id) {
  if (converting_ && converting_->record->id == id && isCurrent(converting_->record)) converting_->abort->cancel();
}

std::shared_ptr<const DownloadRecord> DownloadManager::recordOf(const std::string& sourceId,
                                                                const std::string& key) const {
  return find(DownloadRecord::idOf(sourceId, key));
}

std::vector<std::shared_ptr<const DownloadRecord>> DownloadManager::records() const {
  std::vector<std::shared_ptr<const DownloadRecord>> list(records_.begin(), records_.end());
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->addedAt > b->addedAt; });
  return list;
}

std::size_t DownloadManager::activeCount() const {
  return static_cast<std::size_t>(
      std::count_if(records_.begin(), records_.end(), [](const RecordPtr& record) { return record->isBusy(); }));
}

std::optional<std::string> DownloadManager::pathOf(const DownloadRecord& record) const {
  if (record.status != DownloadStatus::done) return std::nullopt;
  const std::string path = downloadPath(record.directory, record.fileName);
  if (!fileLength(path)) return std::nullopt;
  return path;
}

void DownloadManager::pump() {
  const std::vector<RecordPtr> snapshot = records_;
  for (const RecordPtr& record : snapshot) {
    if (active_.size() >= kMaxTransfers) return;
    // A transfer of a deleted record with the same id may still be stopping:
    // the new one waits for it, so the two never share a partial file.
    if (record->status == DownloadStatus::queued && !transferRunsFor(record->id)) run(record);
  }
}

void DownloadManager::run(const RecordPtr& record) {
  auto abort = std::make_shared<DownloadAbort>();
  active_.push_back(ActiveTransfer{record, abort});
  record->status = DownloadStatus::downloading;
  emit(true);

  auto progress = std::make_shared<Progress>();
  // Applies the latest progress on the loop; drops it when the transfer is
  // no longer this record's.
  auto apply = [this, alive = std::weak_ptr<bool>(alive_), record, abort, progress] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    std::int64_t received = 0;
    std::optional<std::int64_t> total;
    {
      const std::lock_guard lock(progress->mutex);
      progress->posted = false;
      received = progress->received;
      total = progress->total;
    }
    const bool ours = std::any_of(active_.begin(), active_.end(),
                                  [&](const ActiveTransfer& transfer) { return transfer.abort == abort; });
    if (!ours || !isCurrent(record)) return;
    record->bytesDone = received;
    record->bytesTotal = total;
    emit(false);
  };
  const DownloadProgress onProgress = [runner = parts_.runner, clock = parts_.clock, progress, apply,
                                       deliver = deliverer()](std::int64_t received,
                                                              std::optional<std::int64_t> total) {
    const SteadyTime now = clock();
    std::optional<std::chrono::milliseconds> wait;
    {
      const std::lock_guard lock(progress->mutex);
      progress->received = received;
      progress->total = total;
      wait = progress->takeSlot(now);
    }
    if (wait) runner->post([deliver, delay = *wait, apply] { deliver(delay, apply); });
  };

  // The validator of a partial file started afresh. Kept with the record as
  // soon as it is known, so that a pause, a failure or a crash leaves the
  // partial file with the version it holds; applied again when the transfer
  // ends, in case that comes first.
  struct Fresh {
    std::mutex mutex;
    std::optional<std::optional<std::string>> validator;
  };
  auto fresh = std::make_shared<Fresh>();
  auto keepValidator = [this, alive = std::weak_ptr<bool>(alive_), record, abort, fresh](bool store) {
    const auto live = alive.lock();
    if (!live || !*live) return;
    std::optional<std::optional<std::string>> validator;
    {
      const std::lock_guard lock(fresh->mutex);
      validator = fresh->validator;
    }
    const bool ours = std::any_of(active_.begin(), active_.end(),
                                  [&](const ActiveTransfer& transfer) { return transfer.abort == abort; });
    if (!validator || !ours || !isCurrent(record) || record->validator == *validator) return;
    record->validator = *validator;
    if (store) persist();
  };
  PartVersion version{
      .validator = record->validator,
      .onFresh = [runner = parts_.runner, fresh, keepValidator](const std::optional<std::string>& validator) {
        {
          const std::lock_guard lock(fresh->mutex);
          fresh->validator = validator;
        }
        runner->post([keepValidator] { keepValidator(true); });
      }};

  const std::string part = downloadPath(record->directory, record->fileName) + std::string(kPartSuffix);
  runTask(
      *parts_.runner, TaskLane::download,
      [transfer = parts_.transfer, url = std::string(record->channel.url()), part, headers = record->channel.headers(),
       onProgress, abort,
       version = std::move(version)] { return transfer(url, part, headers, onProgress, *abort, version); },
      [this, alive = std::weak_ptr<bool>(alive_), record, abort, keepValidator](HttpDownloadResult result) {
        const auto live = alive.lock();
        if (!live || !*live) return;
        keepValidator(false);
        finishTransfer(record, abort, std::move(result), nullptr);
      },
      [this, alive = std::weak_ptr<bool>(alive_), record, abort, keepValidator](std::exception_ptr error) {
        const auto live = alive.lock();
        if (!live || !*live) return;
        keepValidator(false);
        finishTransfer(record, abort, std::nullopt, error);
      });
}

void DownloadManager::finishTransfer(const RecordPtr& record, const std::shared_ptr<DownloadAbort>& abort,
                                     std::optional<HttpDownloadResult> result, std::exception_ptr error) {
  // Acts on the record this transfer started with: after a delete and a new
  // request of the same title another record has the same id.
  const bool current = isCurrent(record);
  const bool resumeWanted = std::any_of(active_.begin(), active_.end(), [&](const ActiveTransfer& transfer) {
    return transfer.abort == abort && transfer.resumeWanted;
  });
  if (result) {
    if (!current) {
      deleteFilesOf(*record);
    } else {
      putInPlace(record, *result);
    }
  } else {
    try {
      std::rethrow_exception(error);
    } catch (const DownloadAborted& aborted) {
      if (aborted.keep() && current) {
        record->status = resumeWanted ? DownloadStatus::queued : DownloadStatus::interrupted;
      } else {
        if (current) records_.erase(std::find(records_.begin(), records_.end(), record));
        deleteFilesOf(*record);
      }
    } catch (const std::exception& e) {
      const auto* failed = dynamic_cast<const DownloadError*>(&e);
      const DownloadFailure failure = failed ? failed->failure() : DownloadFailure::network;
      debugLog("download of " + redactUrls(record->channel.url()) + " ended: " + e.what());
      if (current) {
        record->failure = failure;
        record->httpStatus = failed ? failed->httpStatus() : std::nullopt;
        record->status = failure == DownloadFailure::network ? DownloadStatus::interrupted : DownloadStatus::failed;
      }
      if (failure == DownloadFailure::notVideo || !current) deleteFilesOf(*record);
    } catch (...) {
      if (current) {
        record->failure = DownloadFailure::network;
        record->status = DownloadStatus::interrupted;
      }
    }
  }
  active_.erase(std::remove_if(active_.begin(), active_.end(),
                               [&](const ActiveTransfer& transfer) { return transfer.abort == abort; }),
                active_.end());
  persist();
  emit(true);
  pump();
}

void DownloadManager::putInPlace(const RecordPtr& record, const HttpDownloadResult& result) {
  try {
    const std::string part = downloadPath(record->directory, record->fileName) + std::string(kPartSuffix);
    const std::string extension = downloadExtensionFor(record->channel.url(), result.contentType);
    std::string name = record->fileName;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.substr(dot) != extension) {
      name = uniqueNameIn(record->directory, name.substr(0, dot) + extension);
    }
    // The name was free when the title was requested; a file that appeared
    // since is never replaced: the download then takes the next free name
    // (the file now there makes uniqueNameIn pass over it).
    const std::string wanted = name;
    for (int attempt = 0; !renameNoReplace(part, downloadPath(record->directory, name)); ++attempt) {
      if (attempt == 100) throw PlaceError("no free name", EEXIST);
      name = uniqueNameIn(record->directory, wanted);
    }
    record->fileName = name;
  } catch (const std::exception& e) {
    debugLog(std::string("download: the finished file could not be put in place: ") + e.what());
    record->failure = DownloadFailure::fileSystem;
    record->httpStatus.reset();
    record->status = DownloadStatus::failed;
    return;
  }
  record->status = record->format == DownloadFormat::mp4Compatible ? DownloadStatus::converting : DownloadStatus::done;
  record->validator.reset();  // no partial file any more
  record->bytesDone = result.bytes;
  record->bytesTotal = result.bytes;
  record->failure.reset();
  record->httpStatus.reset();
  if (record->status == DownloadStatus::converting) scheduleConversion(record);
}

void DownloadManager::scheduleConversion(const RecordPtr& record) {
  conversionQueue_.push_back(record);
  if (!converting_) startNextConversion();
}

void DownloadManager::startNextConversion() {
  while (!conversionQueue_.empty()) {
    const RecordPtr record = conversionQueue_.front();
    conversionQueue_.erase(conversionQueue_.begin());
    if (!isCurrent(record)) continue;

    auto abort = std::make_shared<CancelToken>();
    converting_ = RunningConversion{record, abort};
    record->conversionProgress = 0.0;
    emit(true);

    auto progress = std::make_shared<Progress>();
    auto apply = [this, alive = std::weak_ptr<bool>(alive_), record, abort, progress] {
      const auto live = alive.lock();
      if (!live || !*live) return;
      double fraction = 0;
      {
        const std::lock_guard lock(progress->mutex);
        progress->posted = false;
        fraction = progress->fraction;
      }
      if (!converting_ || converting_->abort != abort || !isCurrent(record)) return;
      record->conversionProgress = std::clamp(fraction, 0.0, 1.0);
      emit(false);
    };
    std::function<void(double)> onProgress = [runner = parts_.runner, clock = parts_.clock, progress, apply,
                                              deliver = deliverer()](double fraction) {
      const SteadyTime now = clock();
      std::optional<std::chrono::milliseconds> wait;
      {
        const std::lock_guard lock(progress->mutex);
        progress->fraction = fraction;
        wait = progress->takeSlot(now);
      }
      if (wait) runner->post([deliver, delay = *wait, apply] { deliver(delay, apply); });
    };
    const std::string input = downloadPath(record->directory, record->fileName);
    runTask(
        *parts_.runner, TaskLane::compute,
        [convert = parts_.convert, input, output = input + std::string(kConversionWorkSuffix), onProgress, abort] {
          if (!convert) return DownloadConversionOutcome{ConversionState::engineMissing, std::nullopt};
          return convert(input, output, onProgress, *abort);
        },
        [this, alive = std::weak_ptr<bool>(alive_), record](DownloadConversionOutcome outcome) {
          const auto live = alive.lock();
          if (live && *live) finishConversion(record, std::move(outcome));
        },
        [this, alive = std::weak_ptr<bool>(alive_), record](std::exception_ptr error) {
          const auto live = alive.lock();
          if (!live || !*live) return;
          DownloadConversionOutcome outcome;
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            outcome.detail = e.what();
          } catch (...) {
            outcome.detail = "conversion failed";
          }
          finishConversion(record, std::move(outcome));
        });
    return;
  }
}

void DownloadManager::finishConversion(const RecordPtr& record, DownloadConversionOutcome outcome) {
  converting_.reset();
  const std::string input = downloadPath(record->directory, record->fileName);
  const std::string work = input + std::string(kConversionWorkSuffix);
  if (!isCurrent(record)) {
    deleteQuietly(work);
    deleteFilesOf(*record);
    startNextConversion();
    return;
  }
  const bool producedMp4 = outcome.state == ConversionState::copied ||
                           outcome.state == ConversionState::audioConverted ||
                           outcome.state == ConversionState::converted;
  if (producedMp4) {
    try {
      std::string target = record->fileName;
      if (endsWithMp4(target)) {
        // The MP4 replaces the downloaded file of the same name.
        if (::rename(work.c_str(), input.c_str()) != 0) throw PlaceError("rename failed", errno);
      } else {
        const std::string wanted = stemOf(record->fileName) + ".mp4";
        target = uniqueNameIn(record->directory, wanted);
        for (int attempt = 0; !renameNoReplace(work, downloadPath(record->directory, target)); ++attempt) {
          if (attempt == 100) throw PlaceError("no free name", EEXIST);
          target = uniqueNameIn(record->directory, wanted);
        }
        deleteQuietly(input);
      }
      record->fileName = target;
      const auto length = fileLength(downloadPath(record->directory, target));
      record->bytesDone = length.value_or(0);
      record->bytesTotal = length;
    } catch (const std::exception& e) {
      deleteQuietly(work);
      outcome = DownloadConversionOutcome{ConversionState::failed, std::string(e.what())};
    }
  } else {
    deleteQuietly(work);
  }
  record->conversion = outcome.state;
  record->conversionDetail = std::move(outcome.detail);
  record->conversionProgress.reset();
  record->status = DownloadStatus::done;
  persist();
  emit(true);
  startNextConversion();
}

void DownloadManager::deleteFilesOf(const DownloadRecord& record) {
  // A record of the same title requested again may own these names now.
  const std::string lower = toLowerText(record.fileName);
  const bool claimed = std::any_of(records_.begin(), records_.end(), [&](const RecordPtr& other) {
    return other.get() != &record && other->directory == record.directory && toLowerText(other->fileName) == lower;
  });
  if (claimed) return;
  const std::string path = downloadPath(record.directory, record.fileName);
  // The finished name is the record's own only once the download was put
  // there; until then a file under it is somebody else's (it appeared after
  // the name was chosen, and putInPlace passes over it too).
  if (record.status == DownloadStatus::done || record.status == DownloadStatus::converting) deleteQuietly(path);
  deleteQuietly(path + std::string(kPartSuffix));
}

}  // namespace tavero
