// Colours of the exam form and the helpers that set and read a control's text colour.
#pragma once

#include <QColor>

class QWidget;

// System colours, read from the application palette at the time of the call.
QColor clWindowText();
QColor clGrayText(); // text of disabled controls
QColor clBtnText();
QColor clWindow(); // the background of edit fields

inline const QColor kClBlack{0, 0, 0};
inline const QColor kClMaroon{128, 0, 0};
inline const QColor kClGreen{0, 128, 0};
inline const QColor kClNavy{0, 0, 128};
inline const QColor kClPurple{128, 0, 128};
inline const QColor kClTeal{0, 128, 128};
inline const QColor kClRed{255, 0, 0};

// Sets the text colour of `widget` (palette roles Text, WindowText and ButtonText, in every colour group,
// so the colour stays when the widget is disabled or enabled). Children that have no colour of their own
// inherit it. A null widget is ignored.
void setFontColor(QWidget* widget, const QColor& color);

// The colour in which `widget` draws its text (its foreground role, active group); invalid for null.
QColor fontColor(const QWidget* widget);
