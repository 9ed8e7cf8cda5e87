#pragma once

// Directional focus for Qt Quick, which has none of its own: the scene walk
// behind the arrows and the focus recovery of TV mode. Geometry decisions
// are tv_focus_rules.h's; this file finds the items and maps their bounds.

#include <vector>

#include "tv/tv_focus_rules.h"

class QQuickItem;
class QQuickWindow;

namespace tavero::tv {

/// Whether the item is an editable text field (TextField, TextInput,
/// TextArea, TextEdit) or lies inside one.
bool isTextField(const QQuickItem* item);
/// Whether the item is a focus scope (a dialog's frame, a FocusScope).
bool isFocusScope(const QQuickItem* item);

/// The items below `under` that navigation may focus, in tree order:
/// visible (and not fully transparent), enabled, focusable by Tab
/// (activeFocusOnTab), with a size, not a scope and not under a skip mark.
std::vector<QQuickItem*> focusCandidates(QQuickItem* under);

/// Where focus navigation searches in the window: the item of the top-most
/// open modal popup, else the top-most page marked TvFocus.area, else the
/// window's content item.
QQuickItem* navigationArea(QQuickWindow* window);

/// Whether `item` lies on the page under an open modal dialog (the
/// navigation area is a modal popup's item). Items of any popup count as on
/// top: a list a control of the dialog opened lies beside the dialog, not in
/// it. With no modal popup open, nothing is under one.
bool liesUnderOpenDialog(QQuickWindow* window, const QQuickItem* item);

/// The item an arrow moves to from `from` (nearest beyond the facing edge,
/// see spatialPick), searched in the navigation area; null when none.
QQuickItem* spatialNext(QQuickWindow* window, QQuickItem* from, Direction direction, bool rightToLeft);

/// The item focus recovery picks for the focused item `focused` (null,
/// the navigation root or a scope); null when there is no candidate.
QQuickItem* recoveryTarget(QQuickWindow* window, QQuickItem* focused, bool rightToLeft);

/// Focuses the item by navigation and scrolls every Flickable around it
/// so that the item is inside its viewport.
void focusByNavigation(QQuickItem* item);
void scrollIntoView(QQuickItem* item);

}  // namespace tavero::tv
