// RotatedLabel: paints its text turned a quarter turn anticlockwise.
#include "rotated_label.h"

#include "ui_look.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace {

// Screen readers see the banner as a static text whose name is its words (without the dashes around
// them), so a change from "Exam Incomplete" to "Exam Completed" is announced as a name change.
QAccessibleInterface* rotatedLabelAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("RotatedLabel") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    return nullptr;
}

QString spokenText(QString text)
{
    text.remove(QChar(0x2013));
    return text.simplified();
}

} // namespace

RotatedLabel::RotatedLabel(QWidget* parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rotatedLabelAccessible);
        return true;
    }();
    (void)factoryInstalled;
    // Bold Arial, or the interface font that has its metrics.
    QFont bold = platform::uiFont(11, true);
    bold.setFamilies(QStringList{QStringLiteral("Arial")} + bold.families());
    setFont(bold);
}

void RotatedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(spokenText(text));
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
