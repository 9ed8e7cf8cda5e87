#pragma once
// The download queue as the views see it: a list model of the records that
// changes row by row, the running count for the top bar's badge, the chosen
// folder and format (stored under "downloads_folder" and "downloads_format";
// the records under "downloads_v1"), the FFmpeg component's state, and the
// actions of the download button and the downloads dialog.
//
// Everything runs on the GUI thread; transfers and conversions run on the
// manager's workers, and showing a folder runs the file manager off the GUI
// thread.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion_component.h"
#include "app/reveal_in_folder.h"
#include "downloads/convert/mp4_converter.h"
#include "downloads/download_manager.h"

namespace tavero {

class KeyValueStore;

/// The conversion of a finished download as the component runs it (an
/// EngineConverter in the application).
using ComponentConvert = std::function<ConvertOutcome(const std::string& input, const std::string& output,
                                                      const ConvertProgress& onProgress, ConvertAbort* abort)>;

/// The manager's converter over the component's: the manager's cancel token
/// cancels the component's abort handle, and the outcome's end becomes the
/// conversion state of the same name.
[[nodiscard]] DownloadConverter downloadConverterOver(ComponentConvert convert);
/// The state a conversion end is recorded as.
[[nodiscard]] ConversionState conversionStateOf(ConvertEnd end) noexcept;

/// The record list of the views, newest first. Rows are inserted, removed
/// and changed one by one as the queue changes; the model is never reset
/// unless the order of the remaining records changed. Roles: "recordId" and
/// "view" (downloadRecordView in the current language).
class DownloadRecordsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The download controller owns the record list")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { RecordIdRole = Qt::UserRole + 1, ViewRole };
  explicit DownloadRecordsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(rows_.size()); }

  /// Brings the rows to `records` (newest first).
  void update(const std::vector<std::shared_ptr<const DownloadRecord>>& records);
  /// The texts follow a new language.
  void relabel();
  /// Rows changed by the last update (tests).
  int lastChangedRows() const { return lastChanged_; }

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<std::shared_ptr<const DownloadRecord>> rows_;  // copies, never changed
  int lastChanged_ = 0;
};

struct DownloadControllerParts {
  /// Holds the records, folder and format; must outlive the controller.
  KeyValueStore* store = nullptr;
  /// The folder used while none is chosen (absolute).
  QString defaultFolder;
  /// The FFmpeg component; must outlive the controller. May be null (tests
  /// without conversions): the component then reads as not installed.
  ConversionComponent* component = nullptr;
  /// The manager's converter; empty: every conversion ends engineMissing.
  DownloadConverter convert;
  /// Runs the manager's work; null: a runner of the controller's own.
  TaskRunner* runner = nullptr;
  /// Delays progress inside the event interval; null: a scheduler of the
  /// controller's own on the event loop.
  Scheduler* scheduler = nullptr;
  /// Empty: the real HTTP transfer.
  DownloadTransfer transfer;
  /// Empty: launchAndWait.
  RevealLauncher launch;
  /// Empty: the running system.
  QString os;
};

class DownloadController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("DownloadController is built at start-up")
  Q_PROPERTY(tavero::DownloadRecordsModel* records READ records CONSTANT)
  Q_PROPERTY(int activeCount READ activeCount NOTIFY activeCountChanged)
  /// Grows at every change of the queue: bindings that ask recordOf read it.
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(QString folder READ folder NOTIFY settingsChanged)
  Q_PROPERTY(QString format READ formatName NOTIFY settingsChanged)
  Q_PROPERTY(tavero::ConversionComponent* component READ component CONSTANT)
  Q_PROPERTY(bool engineInstalled READ engineInstalled NOTIFY engineChanged)
  Q_PROPERTY(bool engineInstalling READ engineInstalling NOTIFY engineChanged)
  Q_PROPERTY(double engineProgress READ engineProgress NOTIFY engineChanged)

 public:
  explicit DownloadController(DownloadControllerParts parts, QObject* parent = nullptr);
  ~DownloadController() override;

  DownloadRecordsModel* records() const { return model_.get(); }
  int activeCount() const { return activeCount_; }
  int revision() const { return revision_; }
  QString folder() const;
  DownloadFormat format() const;
  QString formatName() const;
  ConversionComponent* component() const { return component_; }
  bool engineInstalled() const { return component_ != nullptr && component_->installed(); }
  bool engineInstalling() const { return component_ != nullptr && component_->installing(); }
  double engineProgress() const { return component_ != nullptr ? component_->progress() : 0.0; }
  DownloadManager& manager() { return *manager_; }

  /// Requests the item (a map with name, url and optionally logo, group and
  /// headers) in the format "original" or "mp4Compatible" (any other text:
  /// the chosen format). "" when it was queued or already known; otherwise
  /// the refusal text in the current language.
  Q_INVOKABLE QString request(const QString& sourceId, const QVariantMap& item, const QString& format = {});
  /// downloadRecordView of the item's record in that source, or an empty map.
  Q_INVOKABLE QVariantMap recordOf(const QString& sourceId, const QVariantMap& item) const;
  /// Whether the item can never be downloaded (live, HLS, .ts, audio).
  Q_INVOKABLE bool blocked(const QVariantMap& item) const;
  /// The item's refusal text, "" when it may be downloaded.
  Q_INVOKABLE QString blockMessage(const QVariantMap& item) const;
  /// The content key of the item's URL (the buttons' objectNames).
  Q_INVOKABLE QString contentKeyOf(const QVariantMap& item) const;

  Q_INVOKABLE void pause(const QString& recordId);
  /// Also the retry of a failed record.
  Q_INVOKABLE void resume(const QString& recordId);
  Q_INVOKABLE void remove(const QString& recordId);
  Q_INVOKABLE void skipConversion(const QString& recordId);
  /// Runs a menu or row action by name (downloadActionName).
  Q_INVOKABLE void perform(const QString& recordId, const QString& action);
  /// Shows the folder of a finished record; revealFinished follows. False at
  /// once (and nothing started) when the record is not done or its file is
  /// gone.
  Q_INVOKABLE bool reveal(const QString& recordId);

  /// Empty or white space: back to the default folder. Otherwise the folder
  /// must be an absolute path that can be created and written (a test file
  /// is written and deleted); refused: false, nothing stored or announced.
  Q_INVOKABLE bool setFolder(const QString& folder);
  /// "original" or "mp4Compatible"; other texts are ignored.
  Q_INVOKABLE void setFormat(const QString& format);

  Q_INVOKABLE void refreshEngine();
  /// False when an installation already runs.
  Q_INVOKABLE bool installEngine();
  Q_INVOKABLE void cancelEngineInstall();
  /// Uninstalls the component and sets the format back to original.
  Q_INVOKABLE void removeEngine();
  /// The component's release (its size): the component's peeked/peekFailed.
  Q_INVOKABLE void peekEngineRelease();

  /// Texts follow the current language.
  Q_INVOKABLE void relabel();
  /// The dialog opened: logs its first rows' status lines ("downloads: row
  /// <key>: <status> · <size>").
  Q_INVOKABLE void noteShown() const;

 Q_SIGNALS:
  void changed();
  void activeCountChanged();
  void settingsChanged();
  void engineChanged();
  void revealFinished(const QString& recordId, bool shown);

 private:
  std::shared_ptr<const DownloadRecord> find(const QString& recordId) const;
  void onManagerChanged();

  KeyValueStore& store_;
  QString defaultFolder_;
  ConversionComponent* component_ = nullptr;
  RevealLauncher launch_;
  QString os_;
  std::unique_ptr<TaskRunner> ownRunner_;
  std::unique_ptr<Scheduler> ownScheduler_;
  std::unique_ptr<DownloadRecordsModel> model_;
  std::unique_ptr<DownloadManager> manager_;
  int activeCount_ = 0;
  int revision_ = 0;
};

/// A playlist entry from the map QML hands over (name, url, logo, group,
/// headers); nothing without a URL.
[[nodiscard]] std::optional<Channel> channelOfItem(const QVariantMap& item);
/// The entry's HTTP headers (user agent, referrer, ...) as the "headers" of
/// such a map: views pass them on so the transfer sends what the player
/// sends. Never logged (they may carry credentials).
[[nodiscard]] QVariantMap headerMapOf(const Channel& channel);

}  // namespace tavero
