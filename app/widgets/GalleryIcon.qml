import QtQuick

// Small icons, drawn on a canvas so that they need no icon or emoji font:
// chevronLeft, chevronRight, star, check, live, tv, film, history, search,
// guide, link, trash.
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
        ctx.lineWidth = 2.4
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const line = (points) => {
            ctx.beginPath()
            ctx.moveTo(points[0], points[1])
            for (let i = 2; i < points.length; i += 2)
                ctx.lineTo(points[i], points[i + 1])
            ctx.stroke()
        }
        switch (icon.name) {
        case "chevronLeft":
            line([15, 5, 8, 12, 15, 19]); break
        case "chevronRight":
            line([9, 5, 16, 12, 9, 19]); break
        case "check":
            line([5, 12.5, 10, 17.5, 19, 7]); break
        case "star": {
            ctx.beginPath()
            for (let i = 0; i < 10; ++i) {
                const r = i % 2 === 0 ? 10 : 4.2
                const a = -Math.PI / 2 + i * Math.PI / 5
                const x = 12 + r * Math.cos(a), y = 12.5 + r * Math.sin(a)
                if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y)
            }
            ctx.closePath()
            ctx.fill()
            break
        }
        case "live":
            ctx.beginPath(); ctx.arc(12, 12, 2.6, 0, 2 * Math.PI); ctx.fill()
            ctx.beginPath(); ctx.arc(12, 12, 6.5, -0.8, 0.8); ctx.stroke()
            ctx.beginPath(); ctx.arc(12, 12, 6.5, Math.PI - 0.8, Math.PI + 0.8); ctx.stroke()
            break
        case "tv":
            ctx.strokeRect(3, 6, 18, 12); line([8, 21, 16, 21]); break
        case "film":
            ctx.strokeRect(4, 3, 16, 18); line([8, 3, 8, 21]); line([16, 3, 16, 21]); break
        case "history":
            ctx.beginPath(); ctx.arc(12, 12, 8.5, 0, 2 * Math.PI); ctx.stroke(); line([12, 7, 12, 12, 15.5, 14]); break
        case "search":
            ctx.beginPath(); ctx.arc(10.5, 10.5, 6, 0, 2 * Math.PI); ctx.stroke(); line([15, 15, 20, 20]); break
        case "guide":
            line([4, 7, 20, 7]); line([4, 12, 14, 12]); line([4, 17, 17, 17]); break
        case "link":
            // Two chain links across the diagonal.
            ctx.translate(12, 12)
            ctx.rotate(-Math.PI / 4)
            ctx.beginPath()
            ctx.roundedRect(-10, -4, 11, 8, 4, 4)
            ctx.stroke()
            ctx.beginPath()
            ctx.roundedRect(-1, -4, 11, 8, 4, 4)
            ctx.stroke()
            break
        case "trash":
            line([4, 7, 20, 7]); line([9.5, 7, 9.5, 4.5, 14.5, 4.5, 14.5, 7])
            line([6.5, 7, 7.5, 20, 16.5, 20, 17.5, 7]); line([10.5, 10.5, 10.5, 16.5]); line([13.5, 10.5, 13.5, 16.5]); break
        }
        ctx.restore()
    }
}
