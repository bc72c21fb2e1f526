// The zoom: the designed state of each control recorded once, every window that follows the zoom laid
// out again from it at each change.
#include "zoom.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// Must stay in ascending order: nearestZoomLevel settles ties towards the earlier entry, and
// steppedZoom counts a step as one index.
const QList<int> kLevels{100, 125, 150, 175, 200, 250, 300};

// Holds one of kLevels at all times: it starts at 100, and setZoomPercent writes it after rounding
// to a level.
int g_percent = 100;

// The designed state, kept as dynamic properties of each control (and of each layout).
constexpr char kRecorded[] = "_pellaraZoomRecorded";
// Written by record, or earlier by setDesignGeometry; record then keeps the rectangle it finds.
constexpr char kGeometry[] = "_pellaraZoomGeometry";
// Missing where the control had no minimum of its own, and apply then leaves the minimum alone.
// The maximum works in the same way.
constexpr char kMinimum[] = "_pellaraZoomMinimum";
constexpr char kMaximum[] = "_pellaraZoomMaximum";
constexpr char kFont[] = "_pellaraZoomFont";
constexpr char kPixmap[] = "_pellaraZoomPixmap";
constexpr char kIconSize[] = "_pellaraZoomIconSize";
constexpr char kWindowSize[] = "_pellaraZoomWindowSize";
// Kept on the header, not on its view: one entry per section, with -1 for a section whose size the
// header works out itself.
constexpr char kSections[] = "_pellaraZoomSections";
constexpr char kDefaultSection[] = "_pellaraZoomDefaultSection";
// Also serves as the mark that a layout has been recorded; layouts have no kRecorded property.
constexpr char kMargins[] = "_pellaraZoomMargins";
constexpr char kSpacing[] = "_pellaraZoomSpacing";
constexpr char kLeftAlone[] = "_pellaraZoomsItself";
constexpr char kPlacesChildren[] = "_pellaraPlacesItsChildren";

// The addresses of the windows that follow the zoom, for the quick lookup in followsZoom. They are
// compared and never dereferenced, and each is removed when its window is destroyed.
QSet<const QWidget*>& windowSet()
{
    static QSet<const QWidget*> windows;
    return windows;
}

// The same windows in the order they were registered, for setZoomPercent to walk. A QPointer turns
// null when its window dies, so a stale entry can be recognised.
QList<QPointer<QWidget>>& windowList()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

qreal currentFactor()
{
    return g_percent / 100.0;
}

// Halves round away from zero: 5 at 1.5 is 7.5 and gives 8, while 21 at 1.25 is 26.25 and gives
// 26.
int scaled(int designed, qreal factor)
{
    return static_cast<int>(std::lround(designed * factor));
}

QSize scaledSize(const QSize& designed, qreal factor)
{
    // QWIDGETSIZE_MAX means "no limit" in Qt, so it must come through unchanged. Each side is
    // judged alone, since a control may be limited in width and free in height.
    const auto side = [factor](int length) {
        return length >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX
                                         : std::min(QWIDGETSIZE_MAX, scaled(length, factor));
    };
    return {side(designed.width()), side(designed.height())};
}

// A designed font at `factor`, in whole pixels (the font engine rounds any size to whole pixels): the
// pixels are rounded down, so that a text grows no faster than the box that holds it, which grows by the
// factor exactly.
QFont scaledFont(QFont font, qreal factor, qreal dotsPerInch)
{
    if (factor == 1.0)
        return font;
    // A font set in points reports no pixel size, so its points are converted: 9 points at 96 dots
    // per inch are 9 * 96 / 72 = 12 pixels, which become 15 at 1.25.
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dotsPerInch / 72.0;
    // The 0.01 keeps a product that floating point leaves just under a whole number from losing a
    // pixel. A real fraction is still cut: 11 pixels at 1.5 are 16.5 and give 16. A font with no
    // usable size goes back unchanged.
    if (pixels > 0)
        font.setPixelSize(std::max(1, static_cast<int>(std::floor(pixels * factor + 0.01))));
    return font;
}

// Controls that place what is inside them themselves: the walk never moves their parts.
bool isComposite(const QWidget* widget)
{
    // The casts match subclasses too, so item views and text editors count as scroll areas. A
    // group box is not in the list: controls placed by hand inside one are scaled one by one.
    return qobject_cast<const QAbstractScrollArea*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QTabWidget*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || qobject_cast<const QDialogButtonBox*>(widget) ||
           qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QToolBar*>(widget) ||
           qobject_cast<const QStatusBar*>(widget) || qobject_cast<const QSplitter*>(widget) ||
           qobject_cast<const QCalendarWidget*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QProgressBar*>(widget) || qobject_cast<const QStackedWidget*>(widget);
}

// The viewport of a scroll area (whose content the area places).
bool isScrollViewport(const QWidget* widget)
{
    // A null widget or one without a parent gives false, because qobject_cast passes null through.
    const auto* area = widget ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()) : nullptr;
    return area && area->viewport() == widget;
}

// True for the pages of a stack and the content of a scroll area: what the program put there.
bool isContentOf(const QWidget* parent, const QWidget* child)
{
    // The const_cast is there because indexOf takes a non-const pointer; it merely looks the page
    // up.
    if (const auto* stack = qobject_cast<const QStackedWidget*>(parent))
        return stack->indexOf(const_cast<QWidget*>(child)) >= 0;
    if (isScrollViewport(parent)) {
        const auto* area = qobject_cast<const QScrollArea*>(parent->parentWidget());
        return area && area->widget() == child;
    }
    return false;
}

// True for a part of a composite control (a combo box's edit, a scroll bar, a tab widget's bar).
bool isPart(const QWidget* widget)
{
    const QWidget* child = widget;
    // Climbs until a parent decides. A combo box's edit stops at the combo box and is a part; a
    // label on a scroll area's content climbs to the content, which isContentOf recognises, and is
    // not. A window ends the climb, so a popup owned by a composite control is no part of it.
    while (!child->isWindow()) {
        const QWidget* parent = child->parentWidget();
        // Must come before the composite test: a stack is itself composite, and its pages would
        // otherwise count as parts.
        if (!parent || isContentOf(parent, child))
            return false;
        if (isComposite(parent) || isScrollViewport(parent))
            return true;
        child = parent;
    }
    return false;
}

bool inLayout(const QLayout* layout, const QWidget* widget)
{
    if (!layout)
        return false;
    // A layout holds its menu bar apart from its items, so the loop below would not find it.
    if (layout->menuBar() == widget)
        return true;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        // Nested layouts place widgets that are still children of the same parent, hence the
        // recursion.
        if (item->layout() && inLayout(item->layout(), widget))
            return true;
    }
    return false;
}

// A control that the code placed by hand in its parent (no layout, no composite control places it).
bool placedByHand(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    // The direct parent rules out most cases cheaply. The isPart call at the end looks further up,
    // for a control in a plain widget that itself sits inside a composite control.
    if (widget->isWindow() || !parent || isComposite(parent) || isScrollViewport(parent) ||
        parent->property(kPlacesChildren).toBool() || inLayout(parent->layout(), widget))
        return false;
    return !isPart(widget);
}

// Inside (or itself) a widget the walk leaves alone.
bool leftAlone(const QWidget* widget, const QWidget* root)
{
    // The climb includes `root` and ends there, so a mark on an owner outside the walked window
    // has no effect.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kLeftAlone).toBool())
            return true;
        if (w == root)
            break;
    }
    return false;
}

QList<QHeaderView*> headersOf(QWidget* widget)
{
    if (auto* tree = qobject_cast<QTreeView*>(widget))
        return {tree->header()};
    if (auto* table = qobject_cast<QTableView*>(widget))
        return {table->horizontalHeader(), table->verticalHeader()};
    return {};
}

void recordLayout(QLayout* layout)
{
    // Reading the margins a second time, after a zoom, would take the zoomed values for the
    // design.
    if (!layout || layout->property(kMargins).isValid())
        return;
    const QMargins m = layout->contentsMargins();
    layout->setProperty(kMargins, QVariantList{m.left(), m.top(), m.right(), m.bottom()});
    // Grid and form layouts can space rows and columns differently, which one spacing() value
    // cannot express, so they store two numbers where other layouts store one.
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
        layout->setProperty(kSpacing, QVariantList{grid->horizontalSpacing(), grid->verticalSpacing()});
    else if (auto* form = qobject_cast<QFormLayout*>(layout))
        layout->setProperty(kSpacing, QVariantList{form->horizontalSpacing(), form->verticalSpacing()});
    else
        layout->setProperty(kSpacing, QVariantList{layout->spacing()});
    // An item that holds a widget or a spacer has no layout; the null is turned away at the top.
    for (int i = 0; i < layout->count(); ++i)
        recordLayout(layout->itemAt(i)->layout());
}

void applyLayout(QLayout* layout, qreal factor)
{
    if (!layout)
        return;
    const QVariantList m = layout->property(kMargins).toList();
    // A layout that was never recorded yields an empty list here and below, and keeps its margins
    // and spacing.
    if (m.size() == 4)
        layout->setContentsMargins(scaled(m[0].toInt(), factor), scaled(m[1].toInt(), factor),
                                   scaled(m[2].toInt(), factor), scaled(m[3].toInt(), factor));
    const QVariantList spacing = layout->property(kSpacing).toList();
    const auto length = [factor](const QVariant& v) {
        // A negative spacing is no length but leaves the choice to the style, so it is passed on
        // as -1 and not scaled.
        return v.toInt() < 0 ? -1 : scaled(v.toInt(), factor);
    };
    if (spacing.size() == 2) {
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            grid->setHorizontalSpacing(length(spacing[0]));
            grid->setVerticalSpacing(length(spacing[1]));
        } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
            form->setHorizontalSpacing(length(spacing[0]));
            form->setVerticalSpacing(length(spacing[1]));
        }
    } else if (spacing.size() == 1) {
        layout->setSpacing(length(spacing[0]));
    }
    for (int i = 0; i < layout->count(); ++i)
        applyLayout(layout->itemAt(i)->layout(), factor);
}

// `root` is the window walked: a popup or menu inside it without a font of its own takes the window's
// designed font, as the controls it belongs to do.
void record(QWidget* widget, const QWidget* root)
{
    // The first record stands. Recording again at 150 % would store the enlarged sizes as the
    // design, and each later zoom would build on them.
    if (widget->property(kRecorded).toBool())
        return;
    widget->setProperty(kRecorded, true);

    // A control without a font of its own gets no record, because it inherits the zoomed font from
    // its parent. Windows do not inherit in this way, so the root takes the application's font and
    // a popup the root's record, which exists by then because walk records the root first.
    if (widget->testAttribute(Qt::WA_SetFont))
        widget->setProperty(kFont, widget->font());
    else if (widget == root)
        widget->setProperty(kFont, QApplication::font(widget));
    else if (widget->isWindow())
        widget->setProperty(kFont, root->property(kFont));

    // The sizes of a part belong to its composite control. Default limits are not stored either,
    // so that apply does not turn "no limit" into a set one.
    if (!isPart(widget)) {
        if (widget->minimumSize() != QSize(0, 0))
            widget->setProperty(kMinimum, widget->minimumSize());
        if (widget->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
            widget->setProperty(kMaximum, widget->maximumSize());
    }
    // An existing value comes from setDesignGeometry and is already in designed units; the current
    // geometry may be a zoomed one.
    if (placedByHand(widget) && !widget->property(kGeometry).isValid())
        widget->setProperty(kGeometry, widget->geometry());
    // Covers a window that was given a size explicitly and can still be resized. One with equal
    // minimum and maximum gets its size from those limits in apply.
    if (widget->isWindow() && widget->testAttribute(Qt::WA_Resized) &&
        widget->minimumSize() != widget->maximumSize())
        widget->setProperty(kWindowSize, widget->size());

    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->pixmap().isNull())
        widget->setProperty(kPixmap, label->pixmap());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        widget->setProperty(kIconSize, button->iconSize());
    for (QHeaderView* header : headersOf(widget)) {
        QVariantList sections;
        for (int i = 0; i < header->count(); ++i) {
            const auto mode = header->sectionResizeMode(i);
            // Stretched sections and those fitted to their contents are sized by the header;
            // setting a width on them would work against that.
            const bool set = mode == QHeaderView::Interactive || mode == QHeaderView::Fixed;
            sections << (set ? header->sectionSize(i) : -1);
        }
        header->setProperty(kSections, sections);
        header->setProperty(kDefaultSection, header->defaultSectionSize());
    }
    recordLayout(widget->layout());
}

// Each value is computed from the designed state, not from the current one, so rounding errors do
// not add up over several zooms. The limits are set before geometry and window size because Qt
// holds a widget within them: a control of fixed width 90 could not become 180 wide under its old
// maximum.
void apply(QWidget* widget, qreal factor)
{
    if (const QVariant font = widget->property(kFont); font.isValid()) {
        const QFont zoomed = scaledFont(font.value<QFont>(), factor, widget->logicalDpiY());
        // An equal font that is already the widget's own is not set again.
        if (!widget->testAttribute(Qt::WA_SetFont) || widget->font() != zoomed)
            widget->setFont(zoomed);
    }
    if (const QVariant minimum = widget->property(kMinimum); minimum.isValid())
        widget->setMinimumSize(scaledSize(minimum.toSize(), factor));
    if (const QVariant maximum = widget->property(kMaximum); maximum.isValid())
        widget->setMaximumSize(scaledSize(maximum.toSize(), factor));
    if (const QVariant geometry = widget->property(kGeometry); geometry.isValid())
        widget->setGeometry(zoomedRect(geometry.toRect(), factor));
    if (const QVariant size = widget->property(kWindowSize); size.isValid())
        widget->resize(scaledSize(size.toSize(), factor));
    if (const QVariant picture = widget->property(kPixmap); picture.isValid()) {
        const auto designed = picture.value<QPixmap>();
        // The cast holds because record stores a picture for labels alone; the icon size below
        // relies on buttons in the same way.
        auto* label = static_cast<QLabel*>(widget);
        if (factor == 1.0) {
            label->setPixmap(designed);
        } else {
            // Drawn at the screen's own resolution, so a zoomed picture stays sharp on a scaled screen.
            const qreal ratio = widget->devicePixelRatioF();
            // With a 10 by 6 picture, factor 1.5 and a screen ratio of 2, the logical size is 15
            // by 9 and the pixmap is scaled to 30 by 18 pixels. Setting the ratio on it makes it
            // take up 15 by 9 again.
            const QSize logical = scaledSize(designed.deviceIndependentSize().toSize(), factor);
            QPixmap zoomed =
                designed.scaled(logical * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            zoomed.setDevicePixelRatio(ratio);
            label->setPixmap(zoomed);
        }
    }
    if (const QVariant icon = widget->property(kIconSize); icon.isValid())
        static_cast<QAbstractButton*>(widget)->setIconSize(scaledSize(icon.toSize(), factor));
    for (QHeaderView* header : headersOf(widget)) {
        // The default goes first because changing it can resize existing sections; the recorded
        // sizes then have the last word.
        if (const QVariant size = header->property(kDefaultSection); size.isValid())
            header->setDefaultSectionSize(std::max(1, scaled(size.toInt(), factor)));
        const QVariantList sections = header->property(kSections).toList();
        // Both bounds are needed, since the model may have gained or lost sections since the
        // record was made.
        for (int i = 0; i < sections.size() && i < header->count(); ++i) {
            if (sections[i].toInt() >= 0)
                header->resizeSection(i, scaled(sections[i].toInt(), factor));
        }
    }
    applyLayout(widget->layout(), factor);
}

// Records what the walk has not met yet and lays the whole window out at `factor`.
void walk(QWidget* window, qreal factor)
{
    QList<QWidget*> widgets{window};
    // The search is recursive and finds owned menus and popups as well, since they are child
    // objects of the window.
    for (QWidget* child : window->findChildren<QWidget*>())
        if (!leftAlone(child, window))
            widgets << child;
    if (leftAlone(window, window))
        return;
    // Everything is recorded before anything is applied: resizing the window or a container can
    // move controls inside it, and one not yet recorded would then store a changed place as its
    // design.
    for (QWidget* widget : widgets)
        record(widget, window);
    for (QWidget* widget : widgets)
        apply(widget, factor);
}

// After a change of the style's sizes every control computes its size again.
void tellStyleChanged(QWidget* window)
{
    QList<QWidget*> widgets{window};
    widgets << window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        QEvent change(QEvent::StyleChange);
        // sendEvent delivers at once, so the event may live on the stack. updateGeometry and
        // invalidate then make the layouts drop the size hints they hold from the previous zoom.
        QCoreApplication::sendEvent(widget, &change);
        widget->updateGeometry();
        if (widget->layout())
            widget->layout()->invalidate();
    }
}

void applyToolTipFont()
{
    // Initialised on the first call, before this function has set any font, so later calls scale
    // the unzoomed font and not their own result.
    static const QFont designed = QToolTip::font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    QToolTip::setFont(scaledFont(designed, currentFactor(), screen ? screen->logicalDotsPerInchY() : 96.0));
}

} // namespace

QList<int> zoomLevels()
{
    return kLevels;
}

int zoomPercent()
{
    return g_percent;
}

int nearestZoomLevel(int percent)
{
    int best = kLevels.front();
    for (int level : kLevels)
        if (std::abs(level - percent) < std::abs(best - percent))
            best = level;
    return best;
}

int steppedZoom(int percent, int steps)
{
    const auto index = static_cast<int>(kLevels.indexOf(nearestZoomLevel(percent)));
    // 160 is nearest to 150, at index 2, so one step up gives 175. At 300, index 6, a step up is
    // held at 6.
    const int target = std::clamp(index + steps, 0, static_cast<int>(kLevels.size()) - 1);
    return kLevels[target];
}

int setZoomPercent(int percent)
{
    const int level = nearestZoomLevel(percent);
    // An unchanged level ends here, with no new layout and no signal.
    if (level == g_percent)
        return level;
    // Set before the walk, because handlers that run during it may ask zoomFactorFor and must get
    // the new factor.
    g_percent = level;
    QList<QPointer<QWidget>>& windows = windowList();
    windows.removeAll(nullptr);
    for (const QPointer<QWidget>& window : std::as_const(windows)) {
        // Null entries were removed above, but a handler run for one window may destroy another
        // that is still to come.
        if (!window)
            continue;
        walk(window, currentFactor());
        tellStyleChanged(window);
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyToolTipFont();
    // Sent last, so that receivers find the windows already laid out at the new level.
    emit ZoomNotifier::instance()->zoomChanged(level);
    return level;
}

void zoomWindow(QWidget* window)
{
    if (!window)
        return;
    // A window is registered once; a further call goes straight to the walk, which records
    // controls added since.
    if (!windowSet().contains(window)) {
        windowSet().insert(window);
        windowList() << window;
        // At `destroyed` the widget part of the object is already gone, so the address serves
        // purely as a key. Without the removal, a new widget at the same address would seem to
        // follow the zoom.
        QObject::connect(window, &QObject::destroyed, [window] { windowSet().remove(window); });
    }
    walk(window, currentFactor());
    applyToolTipFont();
}

bool followsZoom(const QWidget* widget)
{
    const QSet<const QWidget*>& windows = windowSet();
    if (windows.isEmpty())
        return false;
    // The climb goes on past window borders, which is how a menu or popup follows the window that
    // owns it.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (windows.contains(w))
            return true;
    return false;
}

qreal zoomFactorFor(const QWidget* widget)
{
    // At 100 % the answer is 1 for any widget, so the climb through the parents is spared.
    return g_percent != 100 && followsZoom(widget) ? currentFactor() : 1.0;
}

int zoomedFor(const QWidget* widget, int designed)
{
    return scaled(designed, zoomFactorFor(widget));
}

QRect zoomedRect(const QRect& designed, qreal factor)
{
    if (factor == 1.0)
        return designed;
    const int left = scaled(designed.x(), factor);
    const int top = scaled(designed.y(), factor);
    // The far edges are rounded and the size taken from them. At 1.75, x 10 and width 33 give
    // edges 18 and 75, so a neighbour designed at 43 starts at 75 too. Rounding the width by
    // itself would give 58 and an overlap of one pixel.
    const int right = scaled(designed.x() + designed.width(), factor);
    const int bottom = scaled(designed.y() + designed.height(), factor);
    return {left, top, right - left, bottom - top};
}

void setDesignGeometry(QWidget* widget, const QRect& designed)
{
    if (!widget)
        return;
    // Stored even if the widget has not been recorded yet; record then keeps this place.
    widget->setProperty(kGeometry, designed);
    widget->setGeometry(zoomedRect(designed, zoomFactorFor(widget)));
}

QRect designGeometry(const QWidget* widget)
{
    if (!widget)
        return {};
    const QVariant designed = widget->property(kGeometry);
    return designed.isValid() ? designed.toRect() : widget->geometry();
}

void setZoomsItself(QWidget* widget)
{
    if (widget)
        widget->setProperty(kLeftAlone, true);
}

// The mark is read when a child is first recorded, so set it before zoomWindow first meets the
// children. A place recorded earlier would still be applied.
void setPlacesItsChildren(QWidget* widget)
{
    if (widget)
        widget->setProperty(kPlacesChildren, true);
}

ZoomNotifier* ZoomNotifier::instance()
{
    // Created on first use and never deleted, so it outlives the windows and receivers connected
    // to it.
    static ZoomNotifier* notifier = new ZoomNotifier;
    return notifier;
}

} // namespace platform
