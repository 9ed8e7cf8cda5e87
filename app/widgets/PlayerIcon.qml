import QtQuick

// The player's line icons, drawn on a canvas so that they need no icon font:
// play, pause, replay10, forward10, volumeUp, volumeDown, volumeOff,
// fullscreen, fullscreenExit, openInNew, cc, ccOff, aspectRatio, check,
// back, close, error, playCircle, film, visibility, visibilityOff.
Canvas {
    id: icon
    property string name: ""
    property color color: "white"
    implicitWidth: 24
    implicitHeight: 24
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.save()
        ctx.translate((width - 24 * s) / 2, (height - 24 * s) / 2)
        ctx.scale(s, s)
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const line = (points) => {
            ctx.beginPath()
            ctx.moveTo(points[0], points[1])
            for (let i = 2; i < points.length; i += 2) ctx.lineTo(points[i], points[i + 1])
            ctx.stroke()
        }
        const speaker = () => {
            ctx.beginPath()
            ctx.moveTo(3, 9); ctx.lineTo(7, 9); ctx.lineTo(12, 4); ctx.lineTo(12, 20); ctx.lineTo(7, 15); ctx.lineTo(3, 15)
            ctx.closePath(); ctx.fill()
        }
        const ring = (x, y, r, from, to, anticlockwise) => {
            ctx.beginPath(); ctx.arc(x, y, r, from, to, anticlockwise === true); ctx.stroke()
        }
        switch (icon.name) {
        case "play":
            ctx.beginPath(); ctx.moveTo(7, 4); ctx.lineTo(20, 12); ctx.lineTo(7, 20); ctx.closePath(); ctx.fill(); break
        case "pause":
            ctx.fillRect(6, 4, 4, 16); ctx.fillRect(14, 4, 4, 16); break
        case "replay10":
        case "forward10": {
            const back = icon.name === "replay10"
            // The arrow's circle opens at the lower left (rewind) or lower right (forward).
            ring(12, 13, 8, -Math.PI * 0.5, back ? Math.PI * 1.15 : -Math.PI * 0.15, !back)
            if (back) line([12, 2, 9, 5, 12, 8]); else line([12, 2, 15, 5, 12, 8])
            ctx.font = "bold 7px sans-serif"; ctx.textAlign = "center"; ctx.fillText("10", 12, 16)
            break
        }
        case "volumeUp":
            speaker(); ring(13, 12, 4, -Math.PI / 3, Math.PI / 3); ring(13, 12, 8, -Math.PI / 3, Math.PI / 3); break
        case "volumeDown":
            speaker(); ring(13, 12, 4, -Math.PI / 3, Math.PI / 3); break
        case "volumeOff":
            speaker(); line([15, 9, 21, 15]); line([21, 9, 15, 15]); break
        case "fullscreen":
            line([3, 9, 3, 3, 9, 3]); line([15, 3, 21, 3, 21, 9]); line([21, 15, 21, 21, 15, 21]); line([9, 21, 3, 21, 3, 15]); break
        case "fullscreenExit":
            line([3, 9, 9, 9, 9, 3]); line([15, 3, 15, 9, 21, 9]); line([21, 15, 15, 15, 15, 21]); line([9, 21, 9, 15, 3, 15]); break
        case "openInNew":
            line([11, 4, 4, 4, 4, 20, 20, 20, 20, 13]); line([14, 4, 20, 4, 20, 10]); line([20, 4, 11, 13]); break
        case "cc":
        case "ccOff":
            ctx.strokeRect(3, 5, 18, 14)
            ctx.font = "bold 8px sans-serif"; ctx.textAlign = "center"; ctx.fillText("CC", 12, 15)
            if (icon.name === "ccOff") line([2, 2, 22, 22])
            break
        case "aspectRatio":
            ctx.strokeRect(2, 5, 20, 14); line([6, 11, 6, 9, 9, 9]); line([18, 13, 18, 15, 15, 15]); break
        case "check":
            line([5, 12, 10, 17, 19, 7]); break
        case "back":
            line([20, 12, 4, 12]); line([10, 6, 4, 12, 10, 18]); break
        case "close":
            line([5, 5, 19, 19]); line([19, 5, 5, 19]); break
        case "error":
            ring(12, 12, 9, 0, Math.PI * 2); line([12, 7, 12, 13]); ctx.beginPath(); ctx.arc(12, 16.5, 1.2, 0, Math.PI * 2); ctx.fill(); break
        case "playCircle":
            ring(12, 12, 9.5, 0, Math.PI * 2)
            ctx.beginPath(); ctx.moveTo(10, 8); ctx.lineTo(16, 12); ctx.lineTo(10, 16); ctx.closePath(); ctx.fill(); break
        case "film":
            ctx.strokeRect(4, 3, 16, 18); line([8, 3, 8, 21]); line([16, 3, 16, 21]); line([4, 12, 20, 12]); break
        case "visibility":
        case "visibilityOff":
            // An eye: two arcs for the lids and a round pupil; "off" strikes it through.
            ctx.beginPath(); ctx.moveTo(2, 12); ctx.quadraticCurveTo(12, 2, 22, 12); ctx.quadraticCurveTo(12, 22, 2, 12)
            ctx.closePath(); ctx.stroke()
            ctx.beginPath(); ctx.arc(12, 12, 3, 0, Math.PI * 2); ctx.fill()
            if (icon.name === "visibilityOff") line([4, 20, 20, 4])
            break
        }
        ctx.restore()
    }
}
