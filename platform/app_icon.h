// The program's icon: one drawing, painted for windows and written out as SVG and PNG for the desktop.
#pragma once

#include "platform_export.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>

namespace platform {

// The icon at the usual window sizes (16 to 256 pixels), painted at each size.
PLATFORM_EXPORT QIcon applicationIcon();
// The icon painted into a square image of `size` pixels, transparent around the drawing.
PLATFORM_EXPORT QImage applicationIconImage(int size);
// The same drawing as an SVG document (a 256 x 256 view box).
PLATFORM_EXPORT QByteArray applicationIconSvg();

} // namespace platform
