// Draws the incisor pictures and the badge of the exam form with QPainter.
#include "tooth_pictures.h"

#include "ui_colours.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kCrown{255, 252, 238};
const QColor kRoot{236, 218, 196};
const QColor kOutline{96, 80, 64};

QPixmap transparentPixmap(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// An upper incisor in profile, root at the top, labial face to the left, incisal edge on the last row.
QPixmap drawIncisor(QSize size, bool upper)
{
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width() - 1;
    const qreal h = size.height() - 1;
    if (!upper) {
        // The lower incisor is the upper one's mirror image top to bottom: its edge on the first row.
        painter.translate(0, size.height());
        painter.scale(1, -1);
    }
    QPainterPath tooth;
    tooth.moveTo(w * 0.6, 0.5);
    tooth.cubicTo(w * 0.3, h * 0.1, w * 0.02, h * 0.45, w * 0.06, h);
    tooth.lineTo(w * 0.3, h);
    tooth.cubicTo(w * 0.5, h * 0.78, w * 1.0, h * 0.62, w * 0.88, h * 0.42);
    tooth.cubicTo(w * 0.8, h * 0.22, w * 0.7, h * 0.06, w * 0.6, 0.5);

    const qreal neck = h * 0.45; // where the enamel of the crown begins
    painter.setPen(Qt::NoPen);
    painter.setBrush(kRoot);
    painter.drawPath(tooth);
    painter.save();
    painter.setClipRect(QRectF(0, neck, w + 1, h + 1 - neck));
    painter.setBrush(kCrown);
    painter.drawPath(tooth);
    painter.restore();
    painter.setPen(QPen(kOutline, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tooth);
    return pixmap;
}

// A horizontal line through the middle row with an arrow head at its right or left end.
QPixmap drawEdgeMark(QSize size, bool pointingRight)
{
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!pointingRight) {
        painter.translate(size.width(), 0);
        painter.scale(-1, 1);
    }
    const qreal mid = size.height() / 2.0;
    const qreal tip = size.width() - 0.5;
    painter.setPen(QPen(kClNavy, 1.0));
    painter.drawLine(QPointF(0, mid), QPointF(tip, mid));
    QPainterPath head;
    head.moveTo(tip, mid);
    head.lineTo(tip - mid, 0.5);
    head.lineTo(tip - mid, size.height() - 0.5);
    head.closeSubpath();
    painter.setBrush(kClNavy);
    painter.drawPath(head);
    return pixmap;
}

} // namespace

ToothPictures drawToothPictures()
{
    ToothPictures pictures;
    pictures.overbiteUpper = drawIncisor(QSize(28, 44), true);
    pictures.overbiteLower = drawIncisor(QSize(24, 40), false);
    pictures.edgeMarkRight = drawEdgeMark(QSize(22, 11), true);
    pictures.edgeMarkLeft = drawEdgeMark(QSize(22, 11), false);
    pictures.overjetUpper = drawIncisor(QSize(28, 44), true);
    pictures.overjetLower = drawIncisor(QSize(24, 40), false);
    return pictures;
}

QPixmap drawAboutBadge(QSize size)
{
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(kClNavy, 1.0));
    painter.setBrush(QColor(210, 225, 250));
    painter.drawEllipse(circle);
    QFont font(QStringLiteral("serif"));
    font.setBold(true);
    font.setPixelSize(qMax(6, size.height() * 2 / 3));
    painter.setFont(font);
    painter.drawText(circle, Qt::AlignCenter, QStringLiteral("i"));
    return pixmap;
}
