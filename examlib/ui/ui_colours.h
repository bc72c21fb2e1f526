// Colours of the exam form and the helpers that set and read a control's text colour.
#pragma once

#include <QColor>

class QWidget;

// System colours, read from the application palette at the time of the call.
QColor clWindowText();
QColor clGrayText(); // text of disabled controls
QColor clBtnText();
QColor clWindow(); // the background of edit fields

// The named text colours. Green, teal and red are a shade darker than the pure ones (0, 128, 0),
// (0, 128, 128) and (255, 0, 0), which read at less than 4.5:1 on the window's and the pages' light greys;
// these read at 5:1 or more there, and keep their hue.
inline const QColor kClBlack{0, 0, 0};
inline const QColor kClMaroon{128, 0, 0};
inline const QColor kClGreen{0, 110, 0};
inline const QColor kClNavy{0, 0, 128};
inline const QColor kClPurple{128, 0, 128};
inline const QColor kClTeal{0, 110, 110};
inline const QColor kClRed{200, 0, 0};
// The quiet colour of a banner whose state is still incomplete: a dark grey that reads (6:1 on the
// window colour) without standing out as the green of the complete state does.
inline const QColor kClQuietGray{0x59, 0x59, 0x59};

// Sets the text colour of `widget` (palette roles Text, WindowText and ButtonText, in every colour group,
// so the colour stays when the widget is disabled or enabled). Children that have no colour of their own
// inherit it. A null widget is ignored.
void setFontColor(QWidget* widget, const QColor& color);

// The colour in which `widget` draws its text (its foreground role, active group); invalid for null.
QColor fontColor(const QWidget* widget);
