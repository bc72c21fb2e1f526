// RotatedLabel: paints its text turned a quarter turn anticlockwise.
#include "rotated_label.h"

#include <QPainter>

RotatedLabel::RotatedLabel(QWidget* parent) : QWidget(parent)
{
    QFont bold(QStringLiteral("Arial"));
    bold.setStyleHint(QFont::SansSerif);
    bold.setPixelSize(11);
    bold.setBold(true);
    setFont(bold);
}

void RotatedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void RotatedLabel::setTextColor(const QColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    update();
}

void RotatedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_textColor);
    // Turned so that the text's baseline runs up the widget: its width becomes our height.
    painter.translate(0, height());
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, height(), width()), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}
