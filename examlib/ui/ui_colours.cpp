// System colours from the application palette, and a control's text colour.
#include "ui_colours.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

// Looks system colours up in the application palette on each call, so a changed palette shows at
// the next call; setFontColor writes to a widget's own palette and fontColor reads from it.
QColor clWindowText()
{
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

QColor clGrayText()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

QColor clBtnText()
{
    return QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
}

QColor clWindow()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

void setFontColor(QWidget* widget, const QColor& color)
{
    if (!widget)
        return;
    // Works on a copy of the widget's palette, so backgrounds and other roles keep their values.
    QPalette palette = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            palette.setColor(group, role, color);
    widget->setPalette(palette);
}

QColor fontColor(const QWidget* widget)
{
    if (!widget)
        return {};
    // The foreground role differs by widget class, for example ButtonText on a push button, which
    // is why setFontColor sets three roles.
    return widget->palette().color(QPalette::Active, widget->foregroundRole());
}
