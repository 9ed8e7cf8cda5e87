#pragma once

// Width decisions of the classic home's layout, in one place so that the
// thresholds are tested rather than read off the QML: the top bar's
// arrangement, the playlist picker's face, the brand's name, the player
// pane's size and whether the item's information fits beside the video, and
// the arrangement of the film and series panel. All sizes are logical pixels.

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace tavero {

class HomeLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int paneMargin READ paneMargin CONSTANT)
  Q_PROPERTY(int paneSpacing READ paneSpacing CONSTANT)

 public:
  explicit HomeLayout(QObject* parent = nullptr) : QObject(parent) {}

  static constexpr int kPaneMargin = 12;   // around the pane's content
  static constexpr int kPaneSpacing = 16;  // between the video and the information
  /// The narrowest information column worth showing beside the video.
  static constexpr int kMinInfoWidth = 240;
  static constexpr int kWidePaneHeight = 300;

  int paneMargin() const { return kPaneMargin; }
  int paneSpacing() const { return kPaneSpacing; }

  /// The top bar is one row in TV mode and from 1200 px up; two lines below.
  Q_INVOKABLE static bool topBarOneRow(double width, bool television) { return television || width >= 1200; }
  /// The tabs of the one-row bar: three 128 px segments with 4 px between.
  static constexpr double kFullTabsWidth = 3 * 128 + 2 * 4;
  /// Below this the segments' labels would no longer read.
  static constexpr double kMinTabsWidth = 3 * 56 + 2 * 4;
  /// The one-row bar keeps its tabs centred between two equal side areas, the
  /// brand's and the actions'. The tabs take their full width when the row
  /// allows it and give way (their labels scaled down) so that the actions'
  /// area still holds the actions: a narrow TV window never lays the source
  /// picker over a tab.
  Q_INVOKABLE static double oneRowTabsWidth(double rowWidth, double actionsWidth, double spacing) {
    const double left = rowWidth - 2 * (actionsWidth + spacing);
    return left >= kFullTabsWidth ? kFullTabsWidth : (left <= kMinTabsWidth ? kMinTabsWidth : left);
  }
  /// The playlist picker shows only its icon on a bar narrower than 1100 px.
  Q_INVOKABLE static bool pickerCompact(double barWidth) { return barWidth < 1100; }
  /// In the one-row bar the brand shows its name when its area is 430 px or more.
  Q_INVOKABLE static bool brandNameShown(double areaWidth) { return areaWidth >= 430; }
  /// The film and series panel sets its details beside the poster from
  /// 380 px; below, they go under the poster row at full width.
  Q_INVOKABLE static bool vodLarge(double width) { return width >= 380; }

  /// Height of the player pane for the width of its column and the height of
  /// the home's body. Wide: at least 300 px, growing with the column so the
  /// video (5 parts of 9 of the row) keeps its 16:9 shape as the window
  /// grows, up to half the body. Narrow: the video at the full width, up to
  /// 45 % of the body.
  Q_INVOKABLE static double paneHeight(double columnWidth, double bodyHeight, bool wide);
  /// Width of the 16:9 video frame inside the pane's inner box (the pane
  /// less its margins). Wide: 5 parts of the row beside the information's 4,
  /// no taller than the box. Narrow: the box's width, no taller than the box.
  Q_INVOKABLE static double paneFrameWidth(double innerWidth, double innerHeight, bool wide);
  /// Whether the item's information shows beside the video: always when
  /// wide; when narrow only where the height-bound video leaves at least
  /// kMinInfoWidth beside it (a window of 800 px, not one of 360 px).
  Q_INVOKABLE static bool paneInfoShown(double innerWidth, double innerHeight, bool wide);
};

}  // namespace tavero
