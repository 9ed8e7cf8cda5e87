/*
 * Turns the download manager's queue into a list model, properties and signals for QML, and passes
 * requests from the views on to the manager, the settings store and the FFmpeg component. An item
 * from QML becomes a Channel, the manager queues it, and onManagerChanged carries the resulting
 * records into the model before it announces them. Row views are built when asked for, in the
 * language of that moment. Folder and format live in the store alone and are read afresh at each
 * use. The manager is built last and torn down first, because its work uses the runner and
 * scheduler.
 */
#include "app/download_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/download_presentation.h"
#include "glue/background.h"
#include "glue/qt_scheduler.h"
#include "glue/qt_task_runner.h"
#include "glue/qt_text.h"
#include "l10n/download_labels.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "store/key_value_store.h"
#include "util/log.h"
#include "util/redact.h"
#include "util/text.h"

namespace tavero {

namespace {

// Renaming one of these keys cuts the link to what is already stored: the list would load as
// absent, and folder and format would fall back to their defaults.
constexpr std::string_view kRecordsKey = "downloads_v1";
constexpr std::string_view kFolderKey = "downloads_folder";
constexpr std::string_view kFormatKey = "downloads_format";

std::string text(const QString& value) { return value.toStdString(); }

// Whether two copies of a record show the same in every view.
bool sameShown(const DownloadRecord& a, const DownloadRecord& b) {
  // The id is left out because update() compares only records whose ids already match. A field
  // that the views show but this list omits would leave its row stale, since update() then sends
  // no dataChanged for it.
  return a.status == b.status && a.bytesDone == b.bytesDone && a.bytesTotal == b.bytesTotal && a.failure == b.failure &&
         a.httpStatus == b.httpStatus && a.conversion == b.conversion && a.conversionProgress == b.conversionProgress &&
         a.fileName == b.fileName && a.directory == b.directory && a.channel.name() == b.channel.name() &&
         a.channel.logo() == b.channel.logo();
}

}  // namespace

ConversionState conversionStateOf(ConvertEnd end) noexcept {
  // There is no default branch, so a compiler can warn when a new ConvertEnd has no case here.
  switch (end) {
    case ConvertEnd::unneeded:
      return ConversionState::unneeded;
    case ConvertEnd::copied:
      return ConversionState::copied;
    case ConvertEnd::audioConverted:
      return ConversionState::audioConverted;
    case ConvertEnd::converted:
      return ConversionState::converted;
    case ConvertEnd::noEncoder:
      return ConversionState::noEncoder;
    case ConvertEnd::engineMissing:
      return ConversionState::engineMissing;
    case ConvertEnd::failed:
      return ConversionState::failed;
    case ConvertEnd::cancelled:
      return ConversionState::cancelled;
  }
  // Reached only by a value outside the enumerators; it counts as a failure rather than as a
  // usable result.
  return ConversionState::failed;
}

DownloadConverter downloadConverterOver(ComponentConvert convert) {
  // The returned function owns the convert callable, so it can outlive the caller's copy. Whether
  // that callable is empty is tested at each conversion, which gives the manager something it can
  // call even without a component.
  return [convert = std::move(convert)](const std::string& input, const std::string& output,
                                        const std::function<void(double)>& onProgress,
                                        const CancelToken& abort) -> DownloadConversionOutcome {
    if (!convert) return {ConversionState::engineMissing, std::nullopt};
    ConvertAbort handle;
    // The waker must be gone before the handle is, also when the
    // conversion throws.
    const CancelHook forward(&abort, [&handle] { handle.cancel(); });
    // Blocks until the conversion ends. A cancel during that time arrives through the hook, and
    // convert then reports how it ended through outcome.end.
    const ConvertOutcome outcome = convert(input, output, onProgress, &handle);
    return {conversionStateOf(outcome.end), outcome.detail};
  };
}

std::optional<Channel> channelOfItem(const QVariantMap& item) {
  // A missing key reads as an empty string, so an absent url and an empty one are refused alike.
  // The url is the only entry required here; an empty name is passed on as it is.
  const std::string url = text(item.value(QStringLiteral("url")).toString());
  if (url.empty()) return std::nullopt;
  const std::string name = text(item.value(QStringLiteral("name")).toString());
  const std::string logo = text(item.value(QStringLiteral("logo")).toString());
  const std::string group = text(item.value(QStringLiteral("group")).toString());
  Channel::Fields fields;
  // Empty texts leave the field unset, so an entry without a logo or group differs from one that
  // has an empty one.
  if (!logo.empty()) fields.logo = logo;
  if (!group.empty()) fields.group = SharedText(group);
  const QVariantMap headers = item.value(QStringLiteral("headers")).toMap();
  if (!headers.isEmpty()) {
    auto map = std::make_shared<StringMap>();
    // Header values go through QVariant's toString, so a number such as 5 becomes "5" and a value
    // with no text form becomes an empty string.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) map->emplace(text(it.key()), text(it->toString()));
    fields.headers = std::move(map);
  }
  try {
    return Channel(name, url, fields);
  } catch (const std::exception&) {
    return std::nullopt;  // a text too long for an entry
  }
}

QVariantMap headerMapOf(const Channel& channel) {
  QVariantMap map;
  for (const auto& [name, value] : channel.headers()) map.insert(toQString(name), toQString(value));
  return map;
}

// ---------------------------------------------------------------------------
// The record list

DownloadRecordsModel::DownloadRecordsModel(QObject* parent) : QAbstractListModel(parent) {}

int DownloadRecordsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is itself a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DownloadRecordsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const DownloadRecord& record = *rows_[static_cast<std::size_t>(index.row())];
  if (role == RecordIdRole) return toQString(record.id);
  // The view map is built at each call and not kept in the row, which is why relabel() needs only
  // to announce a change for the texts to follow a new language.
  if (role == ViewRole) return downloadRecordView(record, currentL10n());
  return {};
}

QHash<int, QByteArray> DownloadRecordsModel::roleNames() const {
  return {{RecordIdRole, "recordId"}, {ViewRole, "view"}};
}

void DownloadRecordsModel::update(const std::vector<std::shared_ptr<const DownloadRecord>>& records) {
  // Works in three steps: drop rows that are gone, check the order of those left, then insert or
  // replace in one forward pass. With rows A B C and records N A C, B is removed, A and C are
  // still in order, and N goes in at row 0; lastChanged_ ends at 2 if A and C show the same as
  // before.
  lastChanged_ = 0;
  const int before = count();
  std::unordered_set<std::string> incoming;
  incoming.reserve(records.size());
  for (const auto& record : records) incoming.insert(record->id);
  // Rows that went, from the end so the indices stay right.
  for (int row = count() - 1; row >= 0; --row) {
    if (incoming.count(rows_[static_cast<std::size_t>(row)]->id) != 0) continue;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    ++lastChanged_;
  }
  // The remaining rows keep their relative order (newest first by the time
  // they were added); new ones slot in where the list has them.
  bool sameOrder = true;
  {
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < records.size(); ++i) position.emplace(records[i]->id, i);
    std::size_t last = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // at() finds each id, because rows without an incoming record were removed above.
      const std::size_t at = position.at(rows_[i]->id);
      // Positions must rise from row to row. Rows A B against records N B A give 2, then 1, so the
      // order changed and row-by-row insertion could not reach the new list.
      if (i > 0 && at < last) sameOrder = false;
      last = at;
    }
  }
  if (!sameOrder) {
    beginResetModel();
    rows_.clear();
    // Each row gets its own copy, so the next update compares against what was last shown and not
    // against an object the manager also holds.
    for (const auto& record : records) rows_.push_back(std::make_shared<const DownloadRecord>(*record));
    endResetModel();
    lastChanged_ = count();
  } else {
    // Before step i, the rows below i already match the records below i. Since the order is
    // unchanged, a mismatch at i means that records[i] is new, and inserting it there moves the
    // later rows to their places.
    for (std::size_t i = 0; i < records.size(); ++i) {
      const int row = static_cast<int>(i);
      if (i < rows_.size() && rows_[i]->id == records[i]->id) {
        // The row keeps its old copy here, so fields that sameShown does not compare may lag
        // behind the manager's record.
        if (sameShown(*rows_[i], *records[i])) continue;
        rows_[i] = std::make_shared<const DownloadRecord>(*records[i]);
        const QModelIndex at = index(row);
        // The record id stays the same for a replaced row, so only the view role is announced.
        Q_EMIT dataChanged(at, at, {ViewRole});
        ++lastChanged_;
        continue;
      }
      beginInsertRows({}, row, row);
      rows_.insert(rows_.begin() + row, std::make_shared<const DownloadRecord>(*records[i]));
      endInsertRows();
      ++lastChanged_;
    }
  }
  // Compares the totals only: one removal and one insertion in the same update leave the count
  // equal and emit nothing.
  if (count() != before) Q_EMIT countChanged();
}

void DownloadRecordsModel::relabel() {
  // Without rows, count() - 1 would be -1 and the range would consist of invalid indexes.
  if (rows_.empty()) return;
  Q_EMIT dataChanged(index(0), index(count() - 1), {ViewRole});
}

// ---------------------------------------------------------------------------
// The controller

DownloadController::DownloadController(DownloadControllerParts parts, QObject* parent)
    : QObject(parent),
      store_(*parts.store),
      defaultFolder_(parts.defaultFolder),
      component_(parts.component),
      launch_(parts.launch ? std::move(parts.launch) : RevealLauncher(&launchAndWait)),
      os_(parts.os.isEmpty() ? runningOsName() : parts.os),
      model_(std::make_unique<DownloadRecordsModel>()) {
  // A runner or scheduler passed in stays the caller's and must outlast the manager; the
  // controller owns one only when it makes it here.
  TaskRunner* runner = parts.runner;
  if (runner == nullptr) {
    ownRunner_ = std::make_unique<QtTaskRunner>();
    runner = ownRunner_.get();
  }
  Scheduler* scheduler = parts.scheduler;
  if (scheduler == nullptr) {
    ownScheduler_ = std::make_unique<QtScheduler>();
    scheduler = ownScheduler_.get();
  }
  DownloadManagerParts managerParts;
  managerParts.runner = runner;
  managerParts.scheduler = scheduler;
  // A thousand records take tens of milliseconds to turn into JSON: never on
  // the GUI thread. The store is thread-safe and outlives the controller.
  managerParts.saveInBackground = true;
  // Reads the setting when the manager asks, so a folder chosen later takes effect without the
  // manager being told.
  managerParts.folder = [this] { return text(folder()); };
  managerParts.load = [this] { return store_.getString(kRecordsKey); };
  // Holds the store pointer and not the controller, as the save may run off the GUI thread. A
  // failed write is logged and goes no further, so the list in memory carries on.
  managerParts.save = [store = &store_](std::string records) {
    try {
      store->setString(kRecordsKey, records);
    } catch (const std::exception& e) {
      debugLog(std::string("downloads: the records could not be stored: ") + e.what());
    }
  };
  managerParts.convert = parts.convert ? std::move(parts.convert) : downloadConverterOver({});
  managerParts.transfer = std::move(parts.transfer);
  manager_ = std::make_unique<DownloadManager>(std::move(managerParts));
  // The stored records are restored before the listener is attached; the direct call below then
  // fills the model once with the complete list.
  manager_->restore();
  manager_->addChangeListener([this] { onManagerChanged(); });
  onManagerChanged();
  if (component_ != nullptr) {
    // The component has one signal for its installed, installing and progress values, so the three
    // engine properties share one notification too.
    connect(component_, &ConversionComponent::changed, this, &DownloadController::engineChanged);
  }
}

DownloadController::~DownloadController() {
  // The manager stops its work before the runner (declared before it) goes.
  manager_.reset();
}

void DownloadController::onManagerChanged() {
  // The model and the revision are brought up to date before the signals go out, so a handler that
  // reads them sees the new state. Running this twice for one change leaves the rows alone the
  // second time, but still raises the revision and emits changed().
  model_->update(manager_->records());
  const int active = static_cast<int>(manager_->activeCount());
  ++revision_;
  if (active != activeCount_) {
    debugLog("downloads: " + std::to_string(active) + " running");
    activeCount_ = active;
    Q_EMIT activeCountChanged();
  }
  Q_EMIT changed();
}

QString DownloadController::folder() const {
  const std::optional<std::string> stored = store_.getString(kFolderKey);
  // A stored empty text counts as no choice, just like a missing key.
  if (!stored || stored->empty()) return defaultFolder_;
  return toQString(*stored);
}

DownloadFormat DownloadController::format() const {
  const std::optional<std::string> stored = store_.getString(kFormatKey);
  if (!stored) return DownloadFormat::original;
  // A stored name that is not a known format reads as original instead of failing.
  return downloadFormatNamed(*stored).value_or(DownloadFormat::original);
}

QString DownloadController::formatName() const { return toQString(downloadFormatName(format())); }

std::shared_ptr<const DownloadRecord> DownloadController::find(const QString& recordId) const {
  const std::string id = text(recordId);
  // Searches the list from the start, so the cost grows with the number of records. The shared
  // pointer keeps the record alive for the caller even if the manager drops it.
  for (const auto& record : manager_->records()) {
    if (record->id == id) return record;
  }
  return nullptr;
}

QString DownloadController::request(const QString& sourceId, const QVariantMap& item, const QString& format) {
  const std::optional<Channel> channel = channelOfItem(item);
  // An item that cannot become a Channel, for want of a URL or because a text is too long, gets
  // the refusal text for live entries.
  if (!channel) return toQString(downloadBlockMessage(DownloadBlock::live, currentL10n()));
  // this-> is needed because the parameter hides the method of the same name.
  const DownloadFormat chosen = downloadFormatNamed(text(format)).value_or(this->format());
  debugLog("downloads: requested " + redactUrls(contentKey(*channel)) + " (" + std::string(downloadFormatName(chosen)) +
           ")");
  const DownloadSupport support = manager_->enqueue(text(sourceId), *channel, chosen);
  onManagerChanged();  // the views follow at once, not after the queue's posted event
  if (support.block) return toQString(downloadBlockMessage(*support.block, currentL10n()));
  return {};
}

QVariantMap DownloadController::recordOf(const QString& sourceId, const QVariantMap& item) const {
  const QString url = item.value(QStringLiteral("url")).toString();
  if (sourceId.isEmpty() || url.isEmpty()) return {};
  // The key comes from the URL alone and no Channel is built, so name, logo and headers play no
  // part in finding the record.
  const auto record = manager_->recordOf(text(sourceId), contentKeyOfUrl(text(url)));
  if (!record) return {};
  return downloadRecordView(*record, currentL10n());
}

bool DownloadController::blocked(const QVariantMap& item) const { return !blockMessage(item).isEmpty(); }

QString DownloadController::blockMessage(const QVariantMap& item) const {
  const std::optional<Channel> channel = channelOfItem(item);
  if (!channel) return toQString(downloadBlockMessage(DownloadBlock::live, currentL10n()));
  const DownloadSupport support = downloadSupportOf(*channel);
  return support.block ? toQString(downloadBlockMessage(*support.block, currentL10n())) : QString();
}

QString DownloadController::contentKeyOf(const QVariantMap& item) const {
  return toQString(contentKeyOfUrl(text(item.value(QStringLiteral("url")).toString())));
}

// Each operation shows at once; the queue's own event follows later and
// finds nothing more to change.
void DownloadController::pause(const QString& recordId) {
  manager_->pause(text(recordId));
  onManagerChanged();
}
void DownloadController::resume(const QString& recordId) {
  manager_->resume(text(recordId));
  onManagerChanged();
}
void DownloadController::remove(const QString& recordId) {
  manager_->remove(text(recordId));
  onManagerChanged();
}
void DownloadController::skipConversion(const QString& recordId) {
  manager_->skipConversion(text(recordId));
  onManagerChanged();
}

void DownloadController::perform(const QString& recordId, const QString& action) {
  // Several action names share one operation, as the manager treats them alike: retry resumes, and
  // both cancel and delete remove the record. An unknown name does nothing.
  if (action == QLatin1String("pause")) return pause(recordId);
  if (action == QLatin1String("resume") || action == QLatin1String("retry")) return resume(recordId);
  if (action == QLatin1String("cancel") || action == QLatin1String("delete")) return remove(recordId);
  if (action == QLatin1String("skipConversion")) return skipConversion(recordId);
  if (action == QLatin1String("showFolder")) reveal(recordId);
}

bool DownloadController::reveal(const QString& recordId) {
  const auto record = find(recordId);
  const std::optional<std::string> path = record ? manager_->pathOf(*record) : std::nullopt;
  if (!path) {
    debugLog("downloads: no file to show for " + (record ? redactUrls(record->key) : std::string("an unknown record")));
    // Emitted before the call returns, so a view must be connected to revealFinished before it
    // calls reveal().
    Q_EMIT revealFinished(recordId, false);
    return false;
  }
  // The worker gets its own copies of the launcher, system name and path and touches no member of
  // the controller. An exception there is reported as not shown, so a started reveal still gets
  // its answer.
  runInBackground(
      this, [launch = launch_, os = os_, file = toQString(*path)] { return revealInFolder(file, os, launch); },
      [this, recordId, key = record->key](bool shown) {
        debugLog("downloads: folder of " + redactUrls(key) + (shown ? " shown" : " not shown"));
        Q_EMIT revealFinished(recordId, shown);
      },
      [this, recordId](std::exception_ptr) { Q_EMIT revealFinished(recordId, false); });
  return true;
}

bool DownloadController::setFolder(const QString& folder) {
  const QString trimmed = folder.trimmed();
  if (trimmed.isEmpty()) {
    // Removing the key, rather than storing the default path, lets the setting follow
    // defaultFolder_ if a later run has a different one.
    store_.remove(kFolderKey);
    Q_EMIT settingsChanged();
    return true;
  }
  // Only an absolute folder: the records keep it as their directory, and a
  // relative one would follow the working directory (and could reach FFmpeg
  // looking like an option).
  if (!QDir::isAbsolutePath(trimmed)) return false;
  const QString probe = QDir(trimmed).filePath(QStringLiteral(".tavero_write_test"));
  // Missing parent folders are created as well. They stay in place if the write test below then
  // refuses the folder.
  if (!QDir().mkpath(trimmed) || !QFileInfo(trimmed).isDir()) return false;
  {
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // write() may only fill QFile's buffer; flush() passes the bytes to the system, so a failure
    // such as a full disk can show here.
    const bool written = file.write("ok", 2) == 2 && file.flush();
    // Closed before the removal, since Windows does not delete a file that is still open this way.
    file.close();
    if (!written) {
      QFile::remove(probe);
      return false;
    }
  }
  // A folder where files can be written but not deleted is refused too, and nothing is stored.
  if (!QFile::remove(probe)) return false;
  store_.setString(kFolderKey, text(trimmed));
  Q_EMIT settingsChanged();
  return true;
}

void DownloadController::setFormat(const QString& format) {
  const std::optional<DownloadFormat> chosen = downloadFormatNamed(text(format));
  if (!chosen) return;
  store_.setString(kFormatKey, downloadFormatName(*chosen));
  Q_EMIT settingsChanged();
}

void DownloadController::refreshEngine() {
  if (component_ != nullptr) component_->refresh();
}

// Also false when there is no component at all.
bool DownloadController::installEngine() { return component_ != nullptr && component_->install(); }

void DownloadController::cancelEngineInstall() {
  if (component_ != nullptr) component_->cancel();
}

void DownloadController::removeEngine() {
  if (component_ != nullptr) component_->remove();
  // Done even without a component and without waiting for the removal to finish. Otherwise later
  // requests that name no format could go on asking for a conversion that the component is no
  // longer there to run.
  store_.setString(kFormatKey, downloadFormatName(DownloadFormat::original));
  Q_EMIT settingsChanged();
}

void DownloadController::peekEngineRelease() {
  if (component_ != nullptr) component_->peek();
}

void DownloadController::noteShown() const {
  const auto all = manager_->records();
  debugLog("downloads: dialog shows " + std::to_string(all.size()) + " records");
  const AppLocalizations l10n = currentL10n();
  // Stops after ten rows to keep the log short when the list is long; the line above still gives
  // the full number.
  for (std::size_t i = 0; i < all.size() && i < 10; ++i) {
    debugLog("downloads: row " + redactUrls(all[i]->key) + ": " + downloadSizeLine(*all[i], l10n));
  }
}

void DownloadController::relabel() {
  // Texts reach the views in two ways: list rows through the model's dataChanged, and bindings on
  // recordOf through the revision, which has to grow for them to ask again.
  model_->relabel();
  ++revision_;
  Q_EMIT changed();
}

}  // namespace tavero
