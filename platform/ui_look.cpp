// The module's font, colours and style: Fusion with the zoom's sizes and a focus frame on text areas.
#include "ui_look.h"

#include "zoom.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {
namespace {

// Texts of disabled controls: dark enough to read on the window's and the buttons' greys (6:1 on the
// window colour), lighter than the black of enabled texts.
const QColor kDisabledText(0x59, 0x59, 0x59);
// The selection: white text on it reads at 6.5:1, and it stands out from the frames' grey.
const QColor kHighlight(0x1f, 0x5f, 0x9f);
const QColor kPlaceholderText(0x5f, 0x5f, 0x5f);

// A text area or list that takes the focus: without a caret (read-only) or a current item nothing on it
// showed that it had the focus, so its frame is drawn in the selection colour while it has it.
bool showsFocusOnFrame(const QWidget* widget)
{
    return widget && qobject_cast<const QAbstractScrollArea*>(widget) &&
           (widget->focusPolicy() & Qt::TabFocus);
}

// Fusion with every length the style gives scaled by the zoom of the widget asked about, and the focus
// frame of text areas and lists.
class ModuleStyle : public QProxyStyle
{
public:
    ModuleStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int designed = QProxyStyle::pixelMetric(metric, option, widget);
        const qreal factor = zoomFactorFor(widget);
        if (designed <= 0 || factor == 1.0)
            return designed;
        return std::max(1, static_cast<int>(std::lround(designed * factor)));
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton && (option->state & State_HasFocus)) {
            // The base style shows a push button's focus by its outline, which a default button has
            // already: a focus rectangle inside shows it on every button.
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*option);
            focus.rect = subElementRect(SE_PushButtonFocusRect, option, widget);
            drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            return;
        }
        if (element == CE_TabBarTabLabel && (option->state & State_HasFocus)) {
            // The base style draws the focus of a tab with its own focus rectangle, past this one.
            const int offset = 1 + pixelMetric(PM_DefaultFrameWidth, option, widget);
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*option);
            focus.rect = option->rect.adjusted(offset + 1, offset, -offset - 1, -offset);
            drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
            return;
        }
        if (element != CE_ShapedFrame || !(option->state & State_HasFocus) || !showsFocusOnFrame(widget))
            return;
        const int width = std::max(2, zoomedFor(widget, 2));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        QPen pen(option->palette.color(QPalette::Active, QPalette::Highlight), width);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        const int inset = width / 2;
        painter->drawRect(option->rect.adjusted(inset, inset, -inset - (width % 2 == 0 ? 0 : 1),
                                                -inset - (width % 2 == 0 ? 0 : 1)));
        painter->restore();
    }

    // The focus rectangle of check boxes, radio buttons, tabs and tool buttons: Fusion's is a faint tint;
    // ours is a solid line in the selection colour, shown once the focus moved with the keyboard.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_FrameFocusRect) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        if (!(option->state & State_KeyboardFocusChange))
            return;
        const int width = std::max(1, zoomedFor(widget, 1));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option->palette.color(QPalette::Active, QPalette::Highlight));
        const QRect r = option->rect;
        painter->drawRect(QRect(r.left(), r.top(), r.width(), width));
        painter->drawRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width));
        painter->drawRect(QRect(r.left(), r.top(), width, r.height()));
        painter->drawRect(QRect(r.right() - width + 1, r.top(), width, r.height()));
        painter->restore();
    }

    // A group's title: room for its last letter's overhang, which the base style's measure (whole pixels
    // of advance) leaves out at larger sizes.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
        if (control == CC_GroupBox && sub == SC_GroupBoxLabel && !rect.isEmpty()) {
            const int room = (option->fontMetrics.height() + 7) / 8;
            rect.setRight(std::min(rect.right() + room, option->rect.right()));
        }
        return rect;
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (showsFocusOnFrame(widget))
            widget->installEventFilter(this);
    }

    void unpolish(QWidget* widget) override
    {
        widget->removeEventFilter(this);
        QProxyStyle::unpolish(widget);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The frame is drawn by the area itself, not by its viewport: draw it again when the focus comes
        // or goes.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            static_cast<QWidget*>(watched)->update();
        return QProxyStyle::eventFilter(watched, event);
    }
};

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

QString uiFontFamily()
{
    return QStringLiteral("Liberation Sans");
}

QFont uiFont(int pixelSize, bool bold)
{
    QFont font;
    // Arimo and Arial have the same metrics.
    font.setFamilies({uiFontFamily(), QStringLiteral("Arimo"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QPalette uiPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = fusion ? fusion->standardPalette() : QPalette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, kDisabledText);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, kHighlight);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, kPlaceholderText);
    }
    return palette;
}

void applyUiLook()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    static QPointer<QStyle> installed;
    if (!installed || QApplication::style() != installed) {
        auto* style = new ModuleStyle;
        QApplication::setStyle(style);
        installed = style;
    }
    QApplication::setPalette(uiPalette());
    QApplication::setFont(uiFont());
}

double relativeLuminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace platform
