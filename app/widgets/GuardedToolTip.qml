import QtQuick
import QtQuick.Controls
import Tavero

// The one tooltip of the application. Placed as a child of the control it
// explains, it shows while the pointer rests on that control, never while a
// window of the application is being resized (TooltipGuard), never while
// the control has something open on the spot (`covered`, for example its
// menu), and never without a text. Its text is plain: names from playlists
// are shown as written, markup included.
//   ToolButton { GuardedToolTip { text: L10n.m.homeReloadTooltip } }
ToolTip {
    id: tip
    /// The pointer rests on the control. Controls report it themselves; an
    /// item without a `hovered` property gives its HoverHandler's instead.
    property bool hovered: parent !== null && parent.hovered === true
    /// Something of the control is open where the tip would show.
    property bool covered: false
    visible: hovered && !covered && TooltipGuard.allowed && text.length > 0
    // A tip covers nothing: the screens that wait until nothing lies over
    // them (before they ask a question, say) pass over the item that shows
    // it, by this name. The pointer may rest on a control for good.
    onAboutToShow: if (contentItem && contentItem.parent) contentItem.parent.objectName = "guarded-tooltip"
    font.pixelSize: 12
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: AppTheme.text
    }
    background: Rectangle {
        radius: 6
        color: AppTheme.raisedSurface
        border.color: AppTheme.outline
    }
}
