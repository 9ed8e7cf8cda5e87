/*
 * Maps the guide's time range to pixels, chooses which channels get a row, and keeps each row's
 * list of programme blocks in step with the scroll. A changed width, span or range goes through
 * relayout, a changed channel source or guide through rebuildChannels; their signals make the rows
 * place or fetch their blocks. The attached view owns the scroll position: its contentX comes in
 * through onViewScrolled, and jumps and animations write it back. The time at the left edge is
 * remembered apart from the view, so it survives a new scale or a rebuilt view.
 */
#include "widgets/epg_grid.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/app_controller_object.h"
#include "glue/qt_text.h"
#include "glue/qt_time.h"
#include "l10n/date_format.h"
#include "l10n/localization_lookup.h"
#include "util/text.h"
#include "widgets/home_list_model.h"

namespace tavero {
namespace {

constexpr int kAnimationMs = 320;
// The room kept between two labels of the ruler.
constexpr double kRulerLabelGap = 6;

QString clockText(Instant t) {
  return toQString(formatClockText(std::chrono::system_clock::time_point(t.time_since_epoch())));
}

// An invalid time counts as the epoch, so the range and the anchor hold a definite instant
// whatever QML assigns.
Instant instantOrEpoch(const QDateTime& t) { return t.isValid() ? instantOf(t) : Instant{}; }

}  // namespace

EpgGridController::EpgGridController(QObject* parent) : QObject(parent) { relayout(); }

// Stopping emits stateChanged, whose handler writes pending_; here the members it touches still
// exist.
EpgGridController::~EpgGridController() {
  if (animation_) animation_->stop();
}

void EpgGridController::setGridWidth(qreal width) {
  if (width == width_) return;
  width_ = width;
  relayout();
}

// Zero or negative hours become one hour, so the span is positive.
void EpgGridController::setSpanHours(int hours) { setSpan(std::chrono::hours(std::max(1, hours))); }

void EpgGridController::setSpan(GridSpan span) {
  if (span <= GridSpan::zero()) span = std::chrono::hours(1);
  if (span == span_) return;
  span_ = span;
  relayout();
}

QDateTime EpgGridController::rangeStart() const { return dateTimeOf(rangeStart_); }
QDateTime EpgGridController::rangeEnd() const { return dateTimeOf(rangeEnd_); }
QDateTime EpgGridController::anchor() const { return dateTimeOf(anchor_); }

void EpgGridController::setRangeStart(const QDateTime& t) { setRange(instantOrEpoch(t), rangeEnd_); }
void EpgGridController::setRangeEnd(const QDateTime& t) { setRange(rangeStart_, instantOrEpoch(t)); }

// Takes both ends together, so a caller that moves the whole range gets one layout and one fetch;
// the two property setters would pass through a mixed range. The geometry is renewed before
// rebuildChannels, because the rows that fetch on its signal read programmes up to the geometry's
// end.
void EpgGridController::setRange(Instant start, Instant end) {
  if (start == rangeStart_ && end == rangeEnd_) return;
  rangeStart_ = start;
  rangeEnd_ = end;
  relayout();
  // The rows fetch the new range; an events-only list depends on it too.
  rebuildChannels();
}

void EpgGridController::setAnchor(const QDateTime& t) { setAnchorInstant(instantOrEpoch(t)); }

// Scrolls nothing by itself: the anchor is only the fallback while no time at the left edge has
// been remembered, so it counts at the first layout and hardly after it.
void EpgGridController::setAnchorInstant(Instant t) {
  if (t == anchor_) return;
  anchor_ = t;
  Q_EMIT anchorChanged();
}

void EpgGridController::setApp(AppControllerObject* app) {
  if (app == app_) return;
  if (app_) disconnect(app_, nullptr, this, nullptr);
  app_ = app;
  if (app_) {
    connect(app_, &AppControllerObject::guideChanged, this, &EpgGridController::readApp);
    connect(app_, &AppControllerObject::nowChanged, this, &EpgGridController::readApp);
  }
  Q_EMIT appChanged();
  readApp();
}

// Serves both the guide and the clock signal; setGuide finds out which of the two changed. Without
// an app the last guide and time stay.
void EpgGridController::readApp() {
  AppControllerObject* app = app_.data();
  if (app == nullptr) return;
  setGuide(app->core().epg(), instantOf(app->now()));
}

// The guide is compared by pointer, so a new one has to come as a new object. The clock is stored
// before rebuildChannels, whose signal makes the rows fetch blocks and ask which are live.
void EpgGridController::setGuide(std::shared_ptr<const EpgGuide> guide, Instant now) {
  const bool nowMoved = now != now_;
  now_ = now;
  if (guide != guide_) {
    guide_ = std::move(guide);
    rebuildChannels();
  }
  if (nowMoved) {
    Q_EMIT nowChanged();
    // Live tints follow the clock.
    Q_EMIT scrolled();
  }
}

void EpgGridController::setList(HomeListModel* list) {
  if (list == list_) return;
  if (list_) disconnect(list_, nullptr, this, nullptr);
  list_ = list;
  direct_ = false;
  if (list_) {
    connect(list_, &QAbstractItemModel::modelReset, this, &EpgGridController::rebuildChannels);
    connect(list_, &HomeListModel::countChanged, this, &EpgGridController::rebuildChannels);
    // Changed data alters only what is marked as playing or detached; which channels have rows
    // stays, so nothing is fetched again.
    connect(list_, &QAbstractItemModel::dataChanged, this, [this] {
      ++marks_;
      Q_EMIT marksChanged();
    });
  }
  rebuildChannels();
}

// Replaces the list as the source of channels until setList names another list. Only pointers are
// kept: the channels belong to the caller and must live as long as they are shown here.
void EpgGridController::setChannels(std::vector<const Channel*> channels) {
  directChannels_ = std::move(channels);
  direct_ = true;
  if (list_) disconnect(list_, nullptr, this, nullptr);
  list_ = nullptr;
  rebuildChannels();
}

void EpgGridController::setEventsOnly(bool eventsOnly) {
  if (eventsOnly == eventsOnly_) return;
  eventsOnly_ = eventsOnly;
  rebuildChannels();
}

// A grid row is not a source index: rows_ translates. With rows_ holding 4 and 1, grid row 0 is
// channel 4 of the source. Null for a row out of range or when the list has gone.
const Channel* EpgGridController::channelAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  const int source = rows_[static_cast<std::size_t>(row)];
  if (direct_) return directChannels_[static_cast<std::size_t>(source)];
  const HomeListModel* list = list_.data();
  return list != nullptr ? list->channelAt(source) : nullptr;
}

void EpgGridController::rebuildChannels() {
  rows_.clear();
  const HomeListModel* list = list_.data();
  const int count = direct_ ? static_cast<int>(directChannels_.size()) : (list != nullptr ? list->rowCount() : 0);
  auto channelOf = [&](int i) -> const Channel* {
    if (direct_) return directChannels_[static_cast<std::size_t>(i)];
    return list != nullptr ? list->channelAt(i) : nullptr;
  };
  if (!eventsOnly_) {
    rows_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      // Entries without a channel get no row: of three entries whose middle one is null, rows_
      // becomes 0 and 2.
      if (channelOf(i) != nullptr) rows_.push_back(i);
    }
  } else if (guide_) {
    // The channels with a programme in the range, by the start of the first
    // of them (catalog order among equal starts).
    std::vector<std::pair<Instant, int>> found;
    for (int i = 0; i < count; ++i) {
      const Channel* c = channelOf(i);
      if (c == nullptr) continue;
      const auto id = guide_->resolveChannelId(*c);
      if (!id) continue;
      const auto programmes = guide_->between(*id, rangeStart_, rangeEnd_);
      if (programmes.empty()) continue;
      found.emplace_back(programmes.front()->start, i);
    }
    // Only the starts are compared, and found is in source order, so equal starts keep that order.
    // Channels 0, 3 and 5 starting at 21:00, 20:00 and 20:00 come out as 3, 5, 0.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rows_.reserve(found.size());
    for (const auto& [start, i] : found) rows_.push_back(i);
  }
  // Announced even when rows_ came out the same, since the guide or the range behind the rows may
  // be new and they must fetch again.
  ++generation_;
  Q_EMIT channelsChanged();
}

// Reads up to the end of the laid-out grid, not to rangeEnd_, so that blocks can fill whatever
// width the geometry gives. The programmes come from guide_, so the rows have to fetch again once
// it is replaced; channelsChanged tells them.
std::vector<const Programme*> EpgGridController::programmesOf(int row) const {
  const Channel* c = channelAt(row);
  if (c == nullptr || !guide_) return {};
  const auto id = guide_->resolveChannelId(*c);
  if (!id) return {};
  return guide_->between(*id, rangeStart_, geometry_.laidOutEnd());
}

QString EpgGridController::channelName(int row) const {
  const Channel* c = channelAt(row);
  return c ? toQString(c->name()) : QString();
}

// The channel's own logo goes before the guide's icon. A logo of blanks counts as none, but one
// with text settles the matter: whatever webImageUrl makes of it, the guide is not asked.
QString EpgGridController::logoUrl(int row) const {
  const Channel* c = channelAt(row);
  if (c == nullptr) return {};
  if (const auto logo = c->logo(); logo && !trimText(*logo).empty()) return webImageUrl(logo);
  if (!guide_) return {};
  const auto id = guide_->resolveChannelId(*c);
  if (!id) return {};
  const EpgChannel* channel = guide_->channels().find(*id);
  if (channel == nullptr || !channel->iconUrl) return {};
  return webImageUrl(std::string_view(*channel->iconUrl));
}

// Used only for channels given by setChannels; with a list, its own roles answer isSelected and
// isDetached.
void EpgGridController::setMarks(std::string selectedUrl, std::set<std::string> detachedUrls) {
  selectedUrl_ = std::move(selectedUrl);
  detachedUrls_ = std::move(detachedUrls);
  ++marks_;
  Q_EMIT marksChanged();
}

bool EpgGridController::listFlag(int row, int role) const {
  if (direct_) {
    const Channel* c = channelAt(row);
    if (c == nullptr) return false;
    const std::string url(c->url());
    // An empty address is never selected; otherwise a channel without one would match while
    // nothing plays. A role other than CurrentRole is answered as detached.
    return role == HomeListModel::CurrentRole ? !url.empty() && url == selectedUrl_ : detachedUrls_.count(url) > 0;
  }
  const HomeListModel* list = list_.data();
  // A channel found here also proves that row is within rows_, which the next statement indexes
  // unchecked.
  if (direct_ || list == nullptr || channelAt(row) == nullptr) return false;
  return list->data(list->index(rows_[static_cast<std::size_t>(row)]), role).toBool();
}

bool EpgGridController::isSelected(int row) const { return listFlag(row, HomeListModel::CurrentRole); }

bool EpgGridController::isDetached(int row) const { return listFlag(row, HomeListModel::DetachedRole); }

int EpgGridController::listRowOf(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return -1;
  return rows_[static_cast<std::size_t>(row)];
}

QVariantList EpgGridController::ticks() const {
  const AppLocalizations l10n = currentL10n();
  // The ruler's labels: 11 px, dates in bold (as EpgGrid.qml draws them).
  QFont font = QGuiApplication::font();
  font.setPixelSize(11);
  // Measured in both weights, as bold dates are wider than plain times and the choice of labels
  // depends on real widths.
  const QFontMetricsF timeMetrics(font);
  font.setBold(true);
  const QFontMetricsF dayMetrics(font);
  std::vector<QVariantMap> ticks;
  std::vector<RulerLabel> labels;
  for (const Instant t : geometry_.ticks()) {
    const LocalDateTime local = localDateTimeOf(std::chrono::system_clock::time_point(t.time_since_epoch()));
    // A tick at local midnight is labelled with its date, others with the clock: 00:00 shows the
    // new day, 00:30 the time.
    const bool day = local.hour == 0 && local.minute == 0;
    const QString text =
        day ? toQString(formatDateSkeleton(l10n.language(), DateSkeleton::weekdayMonthDay, local.date)) : clockText(t);
    QVariantMap tick;
    tick.insert(QStringLiteral("x"), geometry_.xOf(t));
    tick.insert(QStringLiteral("day"), day);
    tick.insert(QStringLiteral("text"), text);
    ticks.push_back(std::move(tick));
    labels.push_back({geometry_.xOf(t), (day ? dayMetrics : timeMetrics).horizontalAdvance(text), day});
  }
  // One answer per label, in the order of ticks, so both lists must be filled in step. A tick
  // whose label has no room stays in the result with shown false.
  const std::vector<bool> shown = rulerLabelsShown(labels, kRulerLabelGap);
  QVariantList out;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    ticks[i].insert(QStringLiteral("shown"), static_cast<bool>(shown[i]));
    out.push_back(std::move(ticks[i]));
  }
  return out;
}

QDateTime EpgGridController::now() const { return dateTimeOf(now_); }

// -1 means no line to draw. Both ends are excluded: in a grid that starts at 06:00 the line is
// still absent at 06:00 sharp.
qreal EpgGridController::nowX() const {
  if (now_ <= geometry_.rangeStart || now_ >= geometry_.laidOutEnd()) return -1;
  return geometry_.xOf(now_);
}

QString EpgGridController::nowText() const { return clockText(now_); }

QDateTime EpgGridController::visibleStart() const {
  return visibleStart_ ? dateTimeOf(*visibleStart_).toUTC() : QDateTime();
}

// Renews the geometry and, with a view attached, settles where it stands: the first layout places
// it, an unchanged start and scale leave it alone, and anything else moves it so that the same
// time stays at the left edge.
void EpgGridController::relayout() {
  geometry_ = EpgGridGeometry::of(width_, span_, rangeStart_, rangeEnd_);
  Q_EMIT geometryChanged();
  Q_EMIT ticksChanged();
  Q_EMIT nowChanged();
  if (!view_) return;
  if (!laidOut_) {
    layOutFirst();
    return;
  }
  // A time's offset depends on these two; while they stay, as when only the range's end moves, the
  // present contentX still means the same time.
  if (geometry_.rangeStart == laidRangeStart_ && geometry_.scale == laidScale_) {
    Q_EMIT scrolled();
    return;
  }
  // The span or the range changed: the time at the left edge stays there.
  const Instant keep = stateStart_.value_or(anchor_);
  laidRangeStart_ = geometry_.rangeStart;
  laidScale_ = geometry_.scale;
  const double target = geometry_.offsetOf(keep);
  // Mutes scrollHandler until the jump below. A view adjusting contentX to its new content width
  // would otherwise overwrite the time that is being kept.
  jumping_ = true;
  // After the view has taken the new content width.
  QTimer::singleShot(0, this, [this, target] {
    jumping_ = false;
    if (!view_) return;
    jumpTo(target);
    scrollHandler();
  });
}

// Works with any object that has a contentX property. A second view replaces the first, and
// attaching null only detaches.
void EpgGridController::attach(QObject* view) {
  if (view == view_) return;
  if (view_) detach(view_);
  view_ = view;
  if (view == nullptr) return;
  const QMetaObject* meta = view->metaObject();
  const int index = meta->indexOfProperty("contentX");
  if (index >= 0) {
    const QMetaProperty property = meta->property(index);
    if (property.hasNotifySignal()) {
      // The notify signal is known only at run time, so the slot is looked up by its written
      // signature. If onViewScrolled is renamed or is no longer a slot, the lookup fails silently
      // and scrolling goes unheard.
      const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("onViewScrolled()"));
      if (slot.isValid()) connect(view, property.notifySignal(), this, slot);
    }
  }
  Q_EMIT attachedChanged();
  layOutFirst();
}

// With no width yet it returns leaving laidOut_ as it was, so a first layout is tried again by
// relayout when setGridWidth brings one.
void EpgGridController::layOutFirst() {
  // Only with a width: a view not laid out yet has none, and its offsets
  // would mean nothing.
  if (!view_ || width_ <= 0) return;
  laidRangeStart_ = geometry_.rangeStart;
  laidScale_ = geometry_.scale;
  // First layout: the anchor; a rebuilt view: the time the old one showed.
  const Instant start = stateStart_.value_or(anchor_);
  laidOut_ = true;
  stateStart_ = start;
  const double target = geometry_.offsetOf(start);
  jumping_ = true;
  // Jumps twice: now, so rows made before the next event loop turn already read the right offset,
  // and again below, as the view may have limited this one to a content width not yet final.
  jumpTo(target);
  // After the first frame (the view has its size and content width then).
  QTimer::singleShot(0, this, [this, target] {
    jumping_ = false;
    if (!view_) return;
    jumpTo(target);
    scrollHandler();
  });
}

// Ignores any view but the attached one, so an old view that reports its end after its successor
// was attached does no harm. The remembered time and laidOut_ are kept for the next view.
void EpgGridController::detach(QObject* view) {
  if (view == nullptr || view != view_) return;
  if (animation_) animation_->stop();
  disconnect(view_, nullptr, this, nullptr);
  view_ = nullptr;
  pending_.reset();
  jumping_ = false;
  Q_EMIT attachedChanged();
}

// The offset is taken even during a jump, when scrollHandler returns early.
void EpgGridController::onViewScrolled() {
  if (!view_) return;
  offset_ = view_->property("contentX").toDouble();
  scrollHandler();
}

void EpgGridController::scrollHandler() {
  // Written as a negation so that a scale that is not a number is refused too, not only zero and
  // below.
  if (jumping_ || !laidOut_ || !view_ || !(geometry_.scale > 0)) return;
  offset_ = view_->property("contentX").toDouble();
  // At the offset asked for, less its rounding to whole pixels, the left
  // edge is the time asked for (the day shown and the next shift go from it).
  const bool placed = placed_ && std::abs(offset_ - *placed_) <= 0.5;
  // Asked for 1234.4, a view that settles at 1234 is within half a pixel, so the time is that of
  // 1234.4 and repeated shifts gather no rounding error. Scrolled on to 1235 it is 0.6 away, and
  // the view's own offset counts.
  const Instant t = geometry_.timeAt(placed ? *placed_ : offset_);
  stateStart_ = t;
  setVisibleStart(t);
  Q_EMIT scrolled();
}

// Whole minutes keep the signal rare while scrolling by pixels; stateStart_ holds the exact time
// for the next shift or layout.
void EpgGridController::setVisibleStart(Instant t) {
  const Instant floored = floorToMinute(t);
  if (visibleStart_ == floored) return;
  visibleStart_ = floored;
  Q_EMIT visibleStartChanged();
}

void EpgGridController::jumpTo(double offset) {
  if (!view_) return;
  if (animation_) animation_->stop();
  // Set before the property, because writing contentX can call scrollHandler at once, and that
  // compares with placed_.
  placed_ = offset;
  view_->setProperty("contentX", offset);
  offset_ = offset;
}

void EpgGridController::goTo(const QDateTime& t) {
  if (t.isValid()) goToInstant(instantOf(t));
}

void EpgGridController::goToInstant(Instant t) { animateTo(t); }

void EpgGridController::shiftByHours(int hours) { shiftBy(std::chrono::hours(hours)); }

// Counts from the target of a running animation, not from where the view is now. Two quick shifts
// of 2 hours from 18:00 aim at 20:00 and then 22:00, though the second may come while the view
// shows 18:40.
void EpgGridController::shiftBy(GridSpan d) {
  if (!view_) return;
  const Instant base = pending_ ? *pending_ : stateStart_.value_or(anchor_);
  animateTo(base + d);
}

void EpgGridController::stopAnimation() {
  if (animation_) animation_->stop();
}

void EpgGridController::animateTo(Instant t) {
  if (!view_ || !(geometry_.scale > 0)) return;
  const double target = geometry_.offsetOf(t);
  // Read back from the offset, so if the geometry limits the offset at an end of the grid, the
  // next shift starts from the time really reached.
  pending_ = geometry_.timeAt(target);
  if (animation_) {
    // The running one ends without clearing the new target.
    animation_->disconnect(this);
    animation_->stop();
    animation_->deleteLater();
  }
  auto* animation = new QPropertyAnimation(view_, "contentX", this);
  animation->setDuration(kAnimationMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  // From the present position, so a shift during an animation carries on without a leap.
  animation->setStartValue(view_->property("contentX").toDouble());
  animation->setEndValue(target);
  placed_ = target;
  connect(animation, &QAbstractAnimation::finished, this, [this] { pending_.reset(); });
  // QPropertyAnimation does not emit finished when stop() ends it early; without this a stale
  // target would remain the base of the next shift.
  connect(animation, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
    if (state == QAbstractAnimation::Stopped) pending_.reset();
  });
  animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---------------------------------------------------------------------------

EpgGridRow::EpgGridRow(QObject* parent) : QAbstractListModel(parent) {}

// Scrolling and new geometry only move blocks, so they lead to place; new channels or programmes
// need fetch. Without a controller, fetch leaves no blocks.
void EpgGridRow::setController(EpgGridController* controller) {
  if (controller == controller_) return;
  if (controller_) disconnect(controller_, nullptr, this, nullptr);
  controller_ = controller;
  if (controller_) {
    connect(controller_, &EpgGridController::scrolled, this, &EpgGridRow::place);
    connect(controller_, &EpgGridController::geometryChanged, this, &EpgGridRow::place);
    connect(controller_, &EpgGridController::channelsChanged, this, &EpgGridRow::fetch);
    // Which block is live changes with the clock alone.
    connect(controller_, &EpgGridController::nowChanged, this, [this] {
      // Tells all blocks rather than finding which turned live. The check for empty keeps
      // index(-1) out of the signal, and spare slots are never live.
      if (!places_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(places_.size()) - 1), {LiveRole});
    });
  }
  fetch();
}

void EpgGridRow::setRow(int row) {
  if (row == row_) return;
  row_ = row;
  fetch();
}

namespace {
// What a slot shows changes as a whole when it takes another block or is
// hidden or shown.
const QList<int> kSlotRoles = {EpgGridRow::XRole,         EpgGridRow::WidthRole, EpgGridRow::TitleRole,
                               EpgGridRow::TimeRangeRole, EpgGridRow::TipRole,   EpgGridRow::LiveRole,
                               EpgGridRow::ShownRole};
}  // namespace

// The model's rows are the blocks in places_ followed by spare_ hidden slots, and rowCount is
// their sum. Each change below keeps that order and announces exactly the rows that it changes.
void EpgGridRow::fetch() {
  const EpgGridController* controller = controller_.data();
  layout_ = controller != nullptr ? EpgRowLayout(controller->programmesOf(row_)) : EpgRowLayout();
  next_.clear();
  if (controller != nullptr) layout_.place(controller->geometry(), controller->offset(), next_);
  // A row handed to another channel (a list view reuses its rows) keeps its
  // block delegates: its slots take the new blocks in place, the slots left
  // over are hidden, and only a shortfall is inserted. Removing and
  // inserting would destroy and make block items at each jump of the rows,
  // between channels with many blocks and channels with none.
  const int before = static_cast<int>(places_.size());
  const int slots = rowCount();
  const int shown = static_cast<int>(next_.size());
  // With 5 blocks and 3 spares there are 8 slots. For 6 new blocks, 6 slots are kept, 2 stay spare
  // and rows 0 to 5 are told. For 10, all 8 are kept and rows 8 and 9 are inserted.
  const int kept = std::min(slots, shown);
  places_.assign(next_.begin(), next_.begin() + kept);
  // kept and spare_ again add up to slots, so up to here the row count is unchanged and
  // dataChanged is enough.
  spare_ = slots - kept;
  // The slots that showed a block or now show one.
  const int touched = std::min(slots, std::max(before, shown));
  if (touched > 0) Q_EMIT dataChanged(index(0), index(touched - 1), kSlotRoles);
  if (shown > slots) {
    beginInsertRows({}, slots, shown - 1);
    places_.insert(places_.end(), next_.begin() + slots, next_.end());
    endInsertRows();
  }
  trimSpares();
  Q_EMIT changed();
}

void EpgGridRow::trimSpares() {
  if (spare_ <= kMaxSpareSlots) return;
  // Spares go from the end. With 4 blocks, 10 spares and a limit of, say, 6, rows 10 to 13 are
  // removed.
  beginRemoveRows({}, static_cast<int>(places_.size()) + kMaxSpareSlots, rowCount() - 1);
  spare_ = kMaxSpareSlots;
  endRemoveRows();
}

// Turns the blocks from first on into spares. The row count stays, so dataChanged suffices; it
// goes out before trimSpares, while those rows surely exist.
void EpgGridRow::hideTail(int first) {
  const int end = static_cast<int>(places_.size());
  if (first >= end) return;
  places_.resize(static_cast<std::size_t>(first));
  spare_ += end - first;
  Q_EMIT dataChanged(index(first), index(end - 1), kSlotRoles);
  trimSpares();
}

// Appends the blocks from..to of next_, using spares first. With 3 blocks, 2 spares and 5 coming,
// rows 3 and 4 are changed in place and rows 5 to 7 inserted.
void EpgGridRow::showAtEnd(std::size_t from, std::size_t to) {
  const int first = static_cast<int>(places_.size());
  const int count = static_cast<int>(to - from);
  const int taken = std::min(spare_, count);
  const auto at = [this](std::size_t i) { return next_.begin() + static_cast<std::ptrdiff_t>(i); };
  if (taken > 0) {
    places_.insert(places_.end(), at(from), at(from + static_cast<std::size_t>(taken)));
    spare_ -= taken;
    Q_EMIT dataChanged(index(first), index(first + taken - 1), kSlotRoles);
  }
  // No spare is left in this case, so the new rows go in at the very end of the model.
  if (taken < count) {
    beginInsertRows({}, first + taken, first + count - 1);
    places_.insert(places_.end(), at(from + static_cast<std::size_t>(taken)), at(to));
    endInsertRows();
  }
}

void EpgGridRow::place() {
  const EpgGridController* controller = controller_.data();
  if (controller == nullptr) return;
  layout_.place(controller->geometry(), controller->offset(), next_);
  // Both lists are in programme order. Blocks that left the view are
  // removed and blocks that came are inserted, run by run, so the view
  // keeps the delegates of the blocks that stay (a reset would make every
  // block of every row again at each step of a scroll); of those, only the
  // ones whose place changed (a clipped end) are told. At the end of the
  // row, leaving blocks become spare slots and coming ones take them.
  const auto inNext = [this](std::size_t index) {
    const auto it = std::lower_bound(next_.begin(), next_.end(), index,
                                     [](const EpgBlockPlace& p, std::size_t i) { return p.index < i; });
    return it != next_.end() && it->index == index;
  };
  int end = static_cast<int>(places_.size());
  // Goes backwards, so a removal shifts no row still to be checked. With blocks 3, 4, 5, 6 shown
  // and 5, 6, 7 wanted, 6 and 5 are passed over and rows 0 to 1 are removed; the second loop then
  // appends 7.
  while (end > 0) {
    if (inNext(places_[static_cast<std::size_t>(end - 1)].index)) {
      --end;
      continue;
    }
    int first = end - 1;
    while (first > 0 && !inNext(places_[static_cast<std::size_t>(first - 1)].index)) --first;
    // Only a run at the very end can become spares, because these must lie behind all blocks. If
    // nothing is in view any more, the whole row is such a run.
    if (end == static_cast<int>(places_.size())) {
      // Blocks that left at the end keep their delegates as spare slots
      // for the blocks a scroll back brings.
      hideTail(first);
    } else {
      beginRemoveRows({}, first, end - 1);
      places_.erase(places_.begin() + first, places_.begin() + end);
      endRemoveRows();
    }
    end = first;
  }
  // What is left is a part of next_, in the same order.
  std::size_t at = 0;
  std::size_t from = 0;
  int movedFirst = -1;
  int movedLast = -1;
  while (from < next_.size()) {
    if (at < places_.size() && places_[at].index == next_[from].index) {
      if (!(places_[at] == next_[from])) {
        places_[at] = next_[from];
        // Later insertions happen behind this row, so the number stays right until the signal. The
        // range sent may also cover blocks between that did not change.
        if (movedFirst < 0) movedFirst = static_cast<int>(at);
        movedLast = static_cast<int>(at);
      }
      ++at;
      ++from;
      continue;
    }
    std::size_t to = from;
    while (to < next_.size() && !(at < places_.size() && places_[at].index == next_[to].index)) ++to;
    if (at == places_.size()) {
      showAtEnd(from, to);
    } else {
      const int first = static_cast<int>(at);
      // This run belongs before a block that stays, so it needs real insertions; spares at the end
      // cannot serve here.
      beginInsertRows({}, first, first + static_cast<int>(to - from) - 1);
      places_.insert(places_.begin() + static_cast<std::ptrdiff_t>(at),
                     next_.begin() + static_cast<std::ptrdiff_t>(from), next_.begin() + static_cast<std::ptrdiff_t>(to));
      endInsertRows();
    }
    at += to - from;
    from = to;
  }
  if (movedFirst >= 0) Q_EMIT dataChanged(index(movedFirst), index(movedLast), {XRole, WidthRole});
}

// Finds the last block that starts at or before x, then checks that x lies before its end. With
// blocks at 0 to 100 and 120 to 180, 110 falls in the gap and gives -1, 120 gives block 1, and 180
// gives -1.
int EpgGridRow::blockAt(qreal x) const {
  // Places are in programme order and never overlap, so their x grows.
  const auto it =
      std::upper_bound(places_.begin(), places_.end(), x, [](qreal at, const EpgBlockPlace& p) { return at < p.x; });
  if (it == places_.begin()) return -1;
  const EpgBlockPlace& p = *(it - 1);
  return x < p.x + p.width ? static_cast<int>(it - 1 - places_.begin()) : -1;
}

// Takes blockAt's -1, and spare slots too, as no block and returns an empty text.
QString EpgGridRow::tipAt(int block) const {
  if (block < 0 || block >= static_cast<int>(places_.size())) return {};
  return data(index(block), TipRole).toString();
}

int EpgGridRow::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(places_.size()) + spare_;
}

QVariant EpgGridRow::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (index.row() >= static_cast<int>(places_.size())) {
    // A spare slot: hidden, empty, at the row's start.
    switch (role) {
      case XRole:
      case WidthRole:
        return 0.0;
      case TitleRole:
      case TimeRangeRole:
      case TipRole:
        return QString();
      case LiveRole:
      case ShownRole:
        return false;
      default:
        return {};
    }
  }
  const EpgBlockPlace& place = places_[static_cast<std::size_t>(index.row())];
  // place.index counts the row's programmes, not the model's rows: after a scroll, row 0 may show
  // programme 5.
  const Programme& p = programmeAt(place.index);
  switch (role) {
    case XRole:
      return place.x;
    case WidthRole:
      return place.width;
    case TitleRole:
      return toQString(p.title.view());
    case TimeRangeRole:
      // Formatted at each read, so a read after a change of language gives the new wording.
      return toQString(currentL10n().guideTimeRange(
          formatClockText(std::chrono::system_clock::time_point(p.start.time_since_epoch())),
          formatClockText(std::chrono::system_clock::time_point(p.stop.time_since_epoch()))));
    case TipRole: {
      QString tip = toQString(p.title.view()) + QLatin1Char('\n') + data(index, TimeRangeRole).toString();
      if (p.description && !p.description->view().empty()) tip += QLatin1Char('\n') + toQString(p.description->view());
      return tip;
    }
    case LiveRole: {
      const EpgGridController* controller = controller_.data();
      return controller != nullptr && isLiveAt(p, controller->nowInstant());
    }
    case ShownRole:
      return true;
    default:
      return {};
  }
}

QHash<int, QByteArray> EpgGridRow::roleNames() const {
  return {{XRole, "blockX"}, {WidthRole, "blockWidth"}, {TitleRole, "title"}, {TimeRangeRole, "timeRange"},
          {TipRole, "tip"},  {LiveRole, "live"},   {ShownRole, "shown"}};
}

}  // namespace tavero
