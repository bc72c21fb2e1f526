// The module's look: the user-interface font, the colours and the style that every window shares.
#pragma once

#include "platform_export.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace platform {

// The user-interface font's family: "Liberation Sans", a free face with the metrics of Arial, close to
// the 8-point sans serif the layouts were designed for (the project's setup installs it). The families
// after it in uiFont() stand in when it is missing.
PLATFORM_EXPORT QString uiFontFamily();

// The user-interface font at `pixelSize` pixels at 100 % zoom (11 pixels: 8 points at 96 dots per inch),
// bold when asked.
PLATFORM_EXPORT QFont uiFont(int pixelSize = 11, bool bold = false);

// The colours of every window: the style's standard colours, with the disabled texts and the selection
// dark enough to read (each at least 4.5:1 against the backgrounds it is drawn on).
PLATFORM_EXPORT QPalette uiPalette();

// Sets the look on the application: the style (Fusion, with the zoom's sizes and a visible focus on
// every text area and list), uiPalette() and uiFont(). Harmless to call again. Needs a QApplication.
PLATFORM_EXPORT void applyUiLook();

// The relative luminance of a colour (0 black to 1 white), as the contrast ratio uses it.
PLATFORM_EXPORT double relativeLuminance(const QColor& colour);

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white); order does not matter.
PLATFORM_EXPORT double contrastRatio(const QColor& a, const QColor& b);

} // namespace platform
