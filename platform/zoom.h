// The zoom of the module's windows: each window that follows it draws its controls, their places, fonts
// and pictures, and the style's sizes, at one percentage of their designed size.
#pragma once

#include "platform_export.h"

#include <QList>
#include <QObject>
#include <QRect>

class QWidget;

namespace platform {

// The zoom levels the user can choose, in percent, smallest first; 100 is the designed size.
PLATFORM_EXPORT QList<int> zoomLevels();

// The zoom in force for the process: 100 until set.
PLATFORM_EXPORT int zoomPercent();

// The level nearest `percent` (the smaller of two equally near).
PLATFORM_EXPORT int nearestZoomLevel(int percent);

// The level `steps` levels above (positive) or below (negative) the one nearest `percent`, held at the
// smallest and the largest level.
PLATFORM_EXPORT int steppedZoom(int percent, int steps);

// Sets the zoom to the level nearest `percent` and lays out again every window that follows the zoom;
// the notifier tells of the change. Returns the level set.
PLATFORM_EXPORT int setZoomPercent(int percent);

// Makes `window` and everything in it follow the zoom, and lays it out at the zoom in force. The first
// time the walk meets a control it records the control's designed state, as the code that built it left
// it (geometry unless a layout places it, minimum and maximum size, font, picture, icon size, a layout's
// margins and spacing, an item view's column widths); every later zoom starts from that record. Call it
// again after adding controls, to record them. Menus of the window and child windows with an owner in
// it (popups) follow too. A null window is ignored.
PLATFORM_EXPORT void zoomWindow(QWidget* window);

// True when `widget` sits in a window that follows the zoom (through its owners, for popups).
PLATFORM_EXPORT bool followsZoom(const QWidget* widget);

// The zoom factor for `widget`: zoomPercent() / 100 when it follows the zoom, else 1.
PLATFORM_EXPORT qreal zoomFactorFor(const QWidget* widget);

// A designed length at `widget`'s zoom, rounded to whole pixels.
PLATFORM_EXPORT int zoomedFor(const QWidget* widget, int designed);

// A designed rectangle at `factor`: corners are scaled (so controls that touch at 100 % still touch).
PLATFORM_EXPORT QRect zoomedRect(const QRect& designed, qreal factor);

// Places `widget` at `designed` (its place at 100 % within its parent), now at its zoom and at every later
// zoom. For code that moves controls while the window is shown.
PLATFORM_EXPORT void setDesignGeometry(QWidget* widget, const QRect& designed);

// The place of `widget` at 100 %: the recorded one, else its geometry now.
PLATFORM_EXPORT QRect designGeometry(const QWidget* widget);

// For a widget (a window, typically) that sizes, places and draws itself and what is in it from
// zoomFactorFor() itself: the walk leaves it and everything in it alone.
PLATFORM_EXPORT void setZoomsItself(QWidget* widget);

// For a container that places its own children (for instance on every resize): the walk zooms the
// children's fonts but leaves their places to the container.
PLATFORM_EXPORT void setPlacesItsChildren(QWidget* widget);

// Tells of zoom changes (on the user-interface thread).
class PLATFORM_EXPORT ZoomNotifier : public QObject
{
    Q_OBJECT
public:
    static ZoomNotifier* instance();

signals:
    void zoomChanged(int percent);

private:
    ZoomNotifier() = default;
};

} // namespace platform
