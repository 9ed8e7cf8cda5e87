#pragma once
// The programme guide grid's state for QML (EpgGrid.qml lays it out):
//
// EpgGridController holds the grid's inputs (width, span, range, anchor,
// the channels of a HomeListModel and the application's guide and clock),
// the geometry computed from them, and the left-edge time. It drives the
// attached scroll view (anything with a contentX property, the grid's
// Flickable) and follows its scrolling: visibleStart is the left-edge time
// floored to the minute, so the controls hear of it at most once a minute
// of scrolling. goTo and shiftBy animate the view (320 ms, ease-out cubic);
// shiftBy during an animation adds to its target, not to the moving
// position. Without an attached view both do nothing.
//
// EpgGridRow is one row's blocks: it fetches its channel's programmes in
// the range once, and on every scroll lays out only those that intersect
// the visible timeline.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_controller_object.h"
#include "epg/epg_guide.h"
#include "models/channel.h"
#include "widgets/epg_grid_layout.h"
#include "widgets/home_list_model.h"

class QPropertyAnimation;

namespace tavero {

class EpgGridController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Inputs.
  Q_PROPERTY(qreal gridWidth READ gridWidth WRITE setGridWidth NOTIFY geometryChanged)
  Q_PROPERTY(int spanHours READ spanHours WRITE setSpanHours NOTIFY geometryChanged)
  Q_PROPERTY(QDateTime rangeStart READ rangeStart WRITE setRangeStart NOTIFY geometryChanged)
  Q_PROPERTY(QDateTime rangeEnd READ rangeEnd WRITE setRangeEnd NOTIFY geometryChanged)
  /// The left-edge time of the first layout.
  Q_PROPERTY(QDateTime anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
  Q_PROPERTY(tavero::AppControllerObject* app READ app WRITE setApp NOTIFY appChanged)
  /// The channels: the list's rows (after its search).
  Q_PROPERTY(tavero::HomeListModel* list READ list WRITE setList NOTIFY channelsChanged)
  /// Only the channels with a programme in the range, earliest first (a
  /// guide made from channel names alone).
  Q_PROPERTY(bool eventsOnly READ eventsOnly WRITE setEventsOnly NOTIFY channelsChanged)
  // Outputs.
  Q_PROPERTY(qreal columnWidth READ columnWidth NOTIFY geometryChanged)
  Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY geometryChanged)
  Q_PROPERTY(qreal maxOffset READ maxOffset NOTIFY geometryChanged)
  /// The ruler: [{x, text, day}] (day: a local-midnight tick, whose text is
  /// the day rather than the clock).
  Q_PROPERTY(QVariantList ticks READ ticks NOTIFY ticksChanged)
  Q_PROPERTY(int channelCount READ channelCount NOTIFY channelsChanged)
  /// Grows when the rows must fetch their programmes again.
  Q_PROPERTY(int generation READ generation NOTIFY channelsChanged)
  /// Grows when the selected or pop-out marks may have changed.
  Q_PROPERTY(int marks READ marks NOTIFY marksChanged)
  Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
  /// The content x of now, or -1 when now is outside the laid-out range.
  Q_PROPERTY(qreal nowX READ nowX NOTIFY nowChanged)
  Q_PROPERTY(QString nowText READ nowText NOTIFY nowChanged)
  /// The left-edge time floored to the minute; invalid until the grid has
  /// laid itself out once.
  Q_PROPERTY(QDateTime visibleStart READ visibleStart NOTIFY visibleStartChanged)
  Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)

 public:
  explicit EpgGridController(QObject* parent = nullptr);
  ~EpgGridController() override;

  qreal gridWidth() const { return width_; }
  void setGridWidth(qreal width);
  int spanHours() const { return static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(span_).count()); }
  void setSpanHours(int hours);
  QDateTime rangeStart() const;
  void setRangeStart(const QDateTime& t);
  QDateTime rangeEnd() const;
  void setRangeEnd(const QDateTime& t);
  QDateTime anchor() const;
  void setAnchor(const QDateTime& t);
  AppControllerObject* app() const { return app_; }
  void setApp(AppControllerObject* app);
  HomeListModel* list() const { return list_; }
  void setList(HomeListModel* list);
  bool eventsOnly() const { return eventsOnly_; }
  void setEventsOnly(bool eventsOnly);

  qreal columnWidth() const { return geometry_.column; }
  qreal contentWidth() const { return geometry_.contentWidth; }
  qreal maxOffset() const { return geometry_.maxOffset; }
  QVariantList ticks() const;
  int channelCount() const { return static_cast<int>(rows_.size()); }
  int generation() const { return generation_; }
  int marks() const { return marks_; }
  QDateTime now() const;
  qreal nowX() const;
  QString nowText() const;
  QDateTime visibleStart() const;
  bool attached() const { return view_ != nullptr; }

  const EpgGridGeometry& geometry() const { return geometry_; }
  /// The scroll offset last seen on the attached view.
  double offset() const { return offset_; }
  Instant nowInstant() const { return now_; }
  const std::shared_ptr<const EpgGuide>& guide() const { return guide_; }
  /// The target of a running animation, if any.
  std::optional<Instant> pendingTarget() const { return pending_; }

  /// Inputs without an application object (tests and the benchmark).
  void setGuide(std::shared_ptr<const EpgGuide> guide, Instant now);
  void setChannels(std::vector<const Channel*> channels);
  /// With channels set directly: the URL playing here and those playing in
  /// pop-out windows (a list model answers these itself).
  void setMarks(std::string selectedUrl, std::set<std::string> detachedUrls);
  void setSpan(GridSpan span);
  void setRange(Instant start, Instant end);
  void setAnchorInstant(Instant t);

  /// The grid's scroll view starts (or is rebuilt): it is laid out at the
  /// anchor on the first attachment, at the kept left-edge time after that.
  Q_INVOKABLE void attach(QObject* view);
  /// Only when view is the one attached.
  Q_INVOKABLE void detach(QObject* view);
  Q_INVOKABLE void goTo(const QDateTime& t);
  Q_INVOKABLE void shiftByHours(int hours);
  void goToInstant(Instant t);
  void shiftBy(GridSpan d);
  /// The user took over the scrolling: a running animation stops.
  Q_INVOKABLE void stopAnimation();

  // The rows' channels.
  const Channel* channelAt(int row) const;
  /// The programmes of a row's channel that overlap the range.
  std::vector<const Programme*> programmesOf(int row) const;
  Q_INVOKABLE QString channelName(int row) const;
  /// The channel's logo, else its guide channel's icon; http and https only.
  Q_INVOKABLE QString logoUrl(int row) const;
  Q_INVOKABLE bool isSelected(int row) const;
  Q_INVOKABLE bool isDetached(int row) const;
  /// The list row of a grid row, -1 when out of range.
  Q_INVOKABLE int listRowOf(int row) const;

 Q_SIGNALS:
  void geometryChanged();
  void ticksChanged();
  void anchorChanged();
  void appChanged();
  void channelsChanged();
  void marksChanged();
  void nowChanged();
  void visibleStartChanged();
  void attachedChanged();
  /// The view scrolled (or was laid out again): rows place their blocks.
  void scrolled();

 private Q_SLOTS:
  void onViewScrolled();

 private:
  void relayout();
  void rebuildChannels();
  bool listFlag(int row, int role) const;
  void layOutFirst();
  void readApp();
  void setVisibleStart(Instant t);
  void jumpTo(double offset);
  void animateTo(Instant t);
  void scrollHandler();

  double width_ = 0;
  GridSpan span_ = std::chrono::hours(4);
  Instant rangeStart_{};
  Instant rangeEnd_{};
  Instant anchor_{};
  Instant now_{};
  EpgGridGeometry geometry_;
  QPointer<AppControllerObject> app_;
  QPointer<HomeListModel> list_;
  bool eventsOnly_ = false;
  std::shared_ptr<const EpgGuide> guide_;
  /// Each grid row's list row (or, set directly, its channel).
  std::vector<int> rows_;
  std::vector<const Channel*> directChannels_;
  std::string selectedUrl_;
  std::set<std::string> detachedUrls_;
  bool direct_ = false;
  int generation_ = 0;
  int marks_ = 0;

  QPointer<QObject> view_;
  QPointer<QPropertyAnimation> animation_;
  bool laidOut_ = false;
  bool jumping_ = false;
  double offset_ = 0;
  /// The offset last asked of the view (a jump or an animation's end); the
  /// view keeps it only to the whole pixel.
  std::optional<double> placed_;
  /// The range start and scale of the last layout.
  Instant laidRangeStart_{};
  double laidScale_ = 0;
  /// The exact left-edge time.
  std::optional<Instant> stateStart_;
  std::optional<Instant> pending_;
  std::optional<Instant> visibleStart_;
};

/// One grid row's blocks as a list model: the placed blocks first, in
/// programme order, then the row's spare slots. A slot is a block delegate
/// kept hidden ("shown" false) for the next block: a row handed to a
/// channel with fewer blocks, or whose last blocks scroll out, hides the
/// slots it no longer needs instead of removing them, and a later block
/// takes one back instead of being inserted, so a jump through the rows
/// makes and destroys no block items once each row has its slots. A row
/// keeps at most kMaxSpareSlots of them.
class EpgGridRow : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(tavero::EpgGridController* controller READ controller WRITE setController NOTIFY changed)
  Q_PROPERTY(int row READ row WRITE setRow NOTIFY changed)
  /// The channel has no programme in the range (the row says so).
  Q_PROPERTY(bool empty READ empty NOTIFY changed)

 public:
  enum Role { XRole = Qt::UserRole + 1, WidthRole, TitleRole, TimeRangeRole, TipRole, LiveRole, ShownRole };
  static constexpr int kMaxSpareSlots = 24;

  explicit EpgGridRow(QObject* parent = nullptr);

  EpgGridController* controller() const { return controller_; }
  void setController(EpgGridController* controller);
  int row() const { return row_; }
  void setRow(int row);
  bool empty() const { return layout_.empty(); }
  /// The placed blocks (tests and the benchmark).
  const std::vector<EpgBlockPlace>& places() const { return places_; }
  /// The hidden slots after the placed blocks.
  int spareSlots() const { return spare_; }
  const Programme& programmeAt(std::size_t index) const { return *layout_.programmes()[index]; }
  /// The placed block under a row x, -1 for none (taps and tooltips are the
  /// row's, not each block's).
  Q_INVOKABLE int blockAt(qreal x) const;
  /// A placed block's tooltip: title, time range and description.
  Q_INVOKABLE QString tipAt(int block) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void changed();

 private:
  void fetch();
  void place();
  /// Hides the placed blocks from `first` to the end as spare slots, then
  /// removes the slots over the cap.
  void hideTail(int first);
  /// Shows next_[from, to) at the end of the placed blocks, in spare slots
  /// first.
  void showAtEnd(std::size_t from, std::size_t to);
  void trimSpares();

  QPointer<EpgGridController> controller_;
  int row_ = -1;
  EpgRowLayout layout_;
  std::vector<EpgBlockPlace> places_;
  std::vector<EpgBlockPlace> next_;
  int spare_ = 0;
};

}  // namespace tavero
