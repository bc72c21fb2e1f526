// The look walks: texts recorded from each control's own painting through a paint engine that keeps
// text runs, their places, clips and pens; backgrounds and focus read from the window's picture.
#include "look_walk.h"

#include "ui_look.h"
#include "zoom.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <utility>

namespace looktest {
namespace {

// Half a pixel either way: the rounding of fractional places.
constexpr qreal kSlack = 0.5;
// Tolerance up and down, where kSlack is the one sideways. A text box reaching 0.4 below its
// visible area passes, one reaching 0.6 below is reported; overlapArea likewise ignores an overlap
// no higher than this.
constexpr qreal kVerticalSlack = 0.5;

// One text as a single drawTextItem call delivered it. Its places are still relative to the
// painted control; addRuns moves them into the window's coordinates.
struct Run
{
    QString text;
    QRectF box;  // in the painted control's coordinates
    // Null stands for "no clip set" and cannot mean "everything clipped away", because the
    // recorder drops runs whose clip hides them before this is filled.
    QRectF clip; // the painter's clip there; null when none
    QColor colour;
    QFont font;
};

// A paint engine that draws nothing and keeps every text run with its box, clip and pen.
class TextRecorder : public QPaintEngine
{
public:
    // AllFeatures tells QPainter that the engine handles every feature itself, so it hands over
    // the drawing calls without emulating anything first.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // In drawing order, which addRuns relies on: of two equal texts in one place, the later one is
    // the one seen.
    QList<Run> runs;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // State changes need no handling, since drawTextItem asks the active painter for its
    // transform, clip and pen at the moment of drawing.
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    Type type() const override { return QPaintEngine::User; }

    // Turns one text call into a Run: measure the visible letters in the painter's own
    // coordinates, map that box to the device, then drop it if the clip hides it. The box is
    // trimmed so that blanks at the ends do not count as text that is cut off or runs into
    // something.
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        const QString text = item.text();
        // Besides skipping what draws nothing, this guarantees at least one letter that is not a
        // blank, so front() and back() below have something to return.
        if (text.trimmed().isEmpty())
            return;
        QPainter* p = painter();
        const QTransform toDevice = p->deviceTransform();
        // Sideways, the run's advance less its trailing blanks and the blank side bearings of its first
        // and last letters (they draw nothing); up and down, the font's line (ascent and descent).
        const QFontMetricsF metrics(item.font());
        qsizetype kept = text.size();
        while (kept > 0 && text.at(kept - 1).isSpace())
            --kept;
        const QString letters = text.left(kept);
        const qreal blanks = metrics.horizontalAdvance(text.mid(kept));
        // A negative bearing means the letter reaches beyond its advance; it is taken as 0, so the
        // box is narrowed by blank sides but never widened by overhanging ones.
        const qreal leftBlank = std::max<qreal>(0, metrics.leftBearing(letters.front()));
        const qreal rightBlank = std::max<qreal>(0, metrics.rightBearing(letters.back()));
        // The point given is on the baseline, hence the ascent is taken off for the top. For an
        // item 50 wide with 4 of trailing blanks and bearings of 1 and 0, the box starts 1 further
        // right and is 45 wide.
        const QRectF logical(at.x() + leftBlank, at.y() - item.ascent(),
                             std::max<qreal>(0, item.width() - blanks - leftBlank - rightBlank),
                             item.ascent() + item.descent());
        Run run;
        run.text = letters;
        run.box = toDevice.mapRect(logical);
        if (p->hasClipping()) {
            // The painter reports its clip in logical coordinates, so it goes through the same
            // transform as the box; otherwise the two could not be compared.
            const QRegion clip = toDevice.map(p->clipRegion());
            // Drawn where the clip lets nothing through (a selection's text is drawn twice, each time
            // clipped to its part): nothing of it shows.
            if (!clip.intersects(run.box.toAlignedRect()))
                return;
            // Only the bounding rectangle is kept, so for a clip of several parts the gaps between
            // them count as visible.
            run.clip = clip.boundingRect();
        }
        run.colour = p->pen().color();
        run.font = item.font();
        runs << run;
    }
};

// A paint device of a widget's size and resolution, drawn on by the paint engine E (which it owns).
template <typename E> class EngineDevice : public QPaintDevice
{
public:
    template <typename... Args>
    EngineDevice(const QSize& size, int dpiX, int dpiY, Args&&... args)
        : m_size(size), m_dpiX(dpiX), m_dpiY(dpiY), m_engine(std::forward<Args>(args)...)
    {}
    ~EngineDevice() override = default;

    // QPaintDevice declares this const but must return an engine that can be changed, which is why
    // m_engine is mutable.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const E& engine() const { return m_engine; }

protected:
    // QPainter and the widgets ask here for size and resolution. The values have to match the real
    // widget's, or fonts given in points would come out in another size than on the screen.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // Pixels to millimetres by way of inches: 192 pixels at 96 dpi are 2 inches, which
            // gives 51 after rounding.
            return qRound(m_size.width() * 25.4 / m_dpiX);
        case PdmHeightMM:
            return qRound(m_size.height() * 25.4 / m_dpiY);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_dpiX;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_dpiY;
        // The ratio is fixed at 1, so recorded places and picture pixels are the widget's logical
        // pixels, whatever the screen's scaling.
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects the ratio here as a scaled integer, so the ratio of 1 is given as the
            // scale factor itself.
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    QSize m_size;
    int m_dpiX;
    int m_dpiY;
    mutable E m_engine;
};

// Paints a widget into a recorder and returns what it wrote.
QList<Run> runsOf(QWidget* widget)
{
    EngineDevice<TextRecorder> device(widget->size(), widget->logicalDpiX(), widget->logicalDpiY());
    // The empty flags leave out DrawChildren, which is on by default. Each widget therefore yields
    // only the texts it paints itself, and a child's text is not recorded a second time under its
    // parent.
    widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return device.engine().runs;
}

// A viewport is known only by its parent: the scroll area must name this very widget as its
// viewport. Null and parentless widgets give false.
bool isScrollViewport(const QWidget* widget)
{
    const auto* area = widget ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()) : nullptr;
    return area && area->viewport() == widget;
}

// Rebuilds the style option from the group's public properties, because QGroupBox's own
// initStyleOption is protected. The style places the frame by it, and the title and check box
// flags can move the frame's top line, so they must match the group as painted.
QStyleOptionGroupBox groupOption(const QGroupBox* group)
{
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame;
    if (!group->title().isEmpty())
        option.subControls |= QStyle::SC_GroupBoxLabel;
    if (group->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (group->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    return option;
}

// Inside a group's frame lines.
QRect groupInterior(const QGroupBox* group)
{
    const QStyleOptionGroupBox option = groupOption(group);
    return group->style()
        ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, group)
        .adjusted(1, 1, -1, -1);
}

// Moves a rectangle from the widget's coordinates into the window's. QWidget::mapTo requires
// `window` to be the widget itself or one of its ancestors.
QRectF inWindow(const QWidget* widget, const QWidget* window, const QRectF& rect)
{
    return rect.translated(widget->mapTo(window, QPoint(0, 0)));
}

// What of `widget` can be seen: its own rectangle within every parent's inside (a group's frame, a
// framed panel's edge) up to the window.
QRectF visibleArea(const QWidget* widget, const QWidget* window)
{
    // Starts from the whole widget and can only shrink. Once a parent leaves nothing over, the
    // area is a null rectangle and stays so, which clippingOf reports as not to be seen at all.
    QRectF area = inWindow(widget, window, widget->rect());
    for (const QWidget* a = widget == window ? nullptr : widget->parentWidget(); a; a = a->parentWidget()) {
        QRect inside = a->rect();
        if (const auto* group = qobject_cast<const QGroupBox*>(a))
            inside = groupInterior(group);
        else if (const auto* frame = qobject_cast<const QFrame*>(a);
                 frame && frame->frameShape() != QFrame::NoFrame)
            inside = frame->contentsRect();
        area &= inWindow(a, window, inside);
        // The window's own rectangle is applied before stopping, so what hangs over the window's
        // edge is cut too.
        if (a == window)
            break;
    }
    return area;
}

// Strictly above: a widget is not its own ancestor, so callers test for equality separately. A
// null widget has no ancestors.
bool isAncestor(const QWidget* ancestor, const QWidget* widget)
{
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// The window first, then its descendants at every depth. isVisibleTo asks whether a child would
// show along with the window, so it also works while the window itself is hidden; dialogs and
// popups, and whatever lies in them, are left out.
QList<QWidget*> visibleWidgets(QWidget* window)
{
    QList<QWidget*> widgets{window};
    for (QWidget* child : window->findChildren<QWidget*>())
        if (!child->isWindow() && child->isVisibleTo(window) && child->window() == window)
            widgets << child;
    return widgets;
}

// Records one widget's texts and appends them in window coordinates. `shown` is false for combo
// box items that are painted only for the walk and are not the current choice.
void addRuns(QList<PaintedText>& out, QWidget* widget, QWidget* window, bool shown = true)
{
    const QRectF own = inWindow(widget, window, widget->rect());
    const QRectF visible = visibleArea(widget, window);
    QList<Run> runs = runsOf(widget);
    // A text drawn again in the same place (a selection redraws its text in the selection's colours over
    // the first drawing) is seen as drawn last.
    for (qsizetype i = runs.size() - 1; i > 0; --i)
        for (qsizetype j = i - 1; j >= 0; --j)
            if (runs[j].text == runs[i].text &&
                (runs[j].box.center() - runs[i].box.center()).manhattanLength() < 1) {
                // Removing an earlier entry moves run i down by one, so i follows it. With A, B, A
                // in one place for both A's: i is 2, entry 0 goes, i becomes 1 and still points at
                // the last A; B is kept.
                runs.removeAt(j);
                --i;
            }
    for (const Run& run : std::as_const(runs)) {
        PaintedText text;
        text.widget = widget;
        text.text = run.text;
        text.box = inWindow(widget, window, run.box);
        text.visible = visible & own;
        if (!run.clip.isNull())
            text.visible &= inWindow(widget, window, run.clip);
        text.colour = run.colour;
        text.font = run.font;
        // Lets the clipping walk accept texts cut off at the top or bottom, which scrolling can
        // bring into view.
        text.scroll = isScrollViewport(widget);
        text.shown = shown;
        out << text;
    }
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)")
        .arg(r.x(), 0, 'f', 1)
        .arg(r.y(), 0, 'f', 1)
        .arg(r.width(), 0, 'f', 1)
        .arg(r.height(), 0, 'f', 1);
}

// Rectangles of what a control draws that a text must not cover: a control's face, a frame's lines.
QList<QRectF> obstacleShapes(const QWidget* widget)
{
    const QRectF all = widget->rect();
    // Check boxes and radio buttons must be tested before QAbstractButton, from which they derive.
    // Only the indicator is an obstacle, as the rest of such a control is its caption and free
    // space.
    if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        return {box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)};
    }
    if (const auto* radio = qobject_cast<const QRadioButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        return {radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio)};
    }
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
        qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QAbstractScrollArea*>(widget) || qobject_cast<const QProgressBar*>(widget) ||
        qobject_cast<const QAbstractSlider*>(widget))
        return {all};
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->pixmap().isNull())
        return {all};
    // Four strips lying inside the rectangle, one along each side, so that a text in the middle of
    // a frame touches none of them.
    const auto edges = [](const QRectF& r, qreal width) {
        return QList<QRectF>{QRectF(r.left(), r.top(), r.width(), width),
                             QRectF(r.left(), r.bottom() - width, r.width(), width),
                             QRectF(r.left(), r.top(), width, r.height()),
                             QRectF(r.right() - width, r.top(), width, r.height())};
    };
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        const QStyleOptionGroupBox option = groupOption(group);
        return edges(
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, group), 1);
    }
    // A label is a QFrame as well, but what it shows is text, and texts are compared with each
    // other elsewhere; hence it gives no shape here unless it holds a picture.
    if (const auto* frame = qobject_cast<const QFrame*>(widget);
        frame && !qobject_cast<const QLabel*>(widget)) {
        switch (frame->frameShape()) {
        case QFrame::HLine:
            // The line is taken as 2 pixels in the middle of the widget: at a height of 10 it
            // covers 4 to 6, and the empty space above and below is no obstacle.
            return {QRectF(0, all.height() / 2 - 1, all.width(), 2)};
        case QFrame::VLine:
            return {QRectF(all.width() / 2 - 1, 0, 2, all.height())};
        case QFrame::NoFrame:
            return {};
        default:
            return edges(all, std::max(1, frame->frameWidth()));
        }
    }
    return {};
}

// True for inner pieces such as a spin box's line edit, and for everything inside a scroll area.
// The outer control stands for them in the obstacle and focus walks. The search begins at the
// parent, so the outer control itself is not excluded.
bool isPartOfComposite(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QAbstractScrollArea*>(w))
            return true;
    return false;
}

qreal overlapArea(const QRectF& a, const QRectF& b)
{
    const QRectF both = a & b;
    return both.width() > kSlack && both.height() > kVerticalSlack ? both.width() * both.height() : 0;
}

// A paint engine that draws everything into an image except text: the window's picture as it would be
// without its texts, so that what is behind each text can be read.
class TextlessPainter : public QPaintEngine
{
public:
    explicit TextlessPainter(const QSize& size)
        : QPaintEngine(QPaintEngine::AllFeatures), m_image(size, QImage::Format_ARGB32_Premultiplied)
    {
        // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
        m_image.fill(Qt::transparent);
    }

    const QImage& image() const { return m_image; }
    bool begin(QPaintDevice*) override { return m_painter.begin(&m_image); }
    bool end() override { return m_painter.end(); }
    // Nothing is done on a state change, because follow() fetches the state before each drawing; a
    // new drawing override must call it first as well.
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawTextItem(const QPointF&, const QTextItem&) override {}

    void drawPath(const QPainterPath& path) override
    {
        follow();
        m_painter.drawPath(path);
    }
    void drawRects(const QRectF* rects, int count) override
    {
        follow();
        m_painter.drawRects(rects, count);
    }
    void drawLines(const QLineF* lines, int count) override
    {
        follow();
        m_painter.drawLines(lines, count);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        follow();
        // A polyline is open and must not be filled, whereas drawPolygon would close it and fill
        // it with the current brush.
        if (mode == PolylineMode)
            m_painter.drawPolyline(points, count);
        else
            m_painter.drawPolygon(points, count, mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
    }
    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override
    {
        follow();
        m_painter.drawPixmap(target, pixmap, source);
    }
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override
    {
        follow();
        m_painter.drawImage(target, image, source, flags);
    }
    void drawTiledPixmap(const QRectF& target, const QPixmap& pixmap, const QPointF& offset) override
    {
        follow();
        m_painter.drawTiledPixmap(target, pixmap, offset);
    }

private:
    // The image's painter takes the widget painter's state before each drawing.
    void follow()
    {
        const QPainter* p = painter();
        // Set before the clip, since the clip path is in logical coordinates and setClipPath reads
        // it through the transform then in force.
        m_painter.setWorldTransform(p->deviceTransform());
        m_painter.setPen(p->pen());
        m_painter.setBrush(p->brush());
        m_painter.setBrushOrigin(p->brushOrigin());
        m_painter.setBackground(p->background());
        m_painter.setBackgroundMode(p->backgroundMode());
        m_painter.setOpacity(p->opacity());
        m_painter.setCompositionMode(p->compositionMode());
        m_painter.setRenderHints(p->renderHints());
        if (p->hasClipping())
            m_painter.setClipPath(p->clipPath());
        else
            m_painter.setClipping(false);
    }

    QImage m_image;
    // Declared after m_image so that it is destroyed first; a painter must not outlive the image
    // it paints on.
    QPainter m_painter;
};

// The colours behind a text: in the window's picture without texts, those that fill a tenth or more of
// the middle of the text's box (a gradient gives several), the most frequent first and always. The top
// and bottom fifth of the box (the font's leading, where only accents reach) are left out: a frame's line
// running along a text is no background.
QList<QColor> backgroundsBehind(const QImage& textless, const QRectF& box)
{
    const QRect pixels =
        box.adjusted(0, box.height() / 5, 0, -box.height() / 5).toAlignedRect() & textless.rect();
    // A plain count for each exact colour. If the box lies outside the picture, both loops run
    // zero times and the returned list is empty.
    QHash<QRgb, int> counts;
    int total = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            ++counts[textless.pixel(x, y)];
            ++total;
        }
    QList<std::pair<int, QRgb>> ordered;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ordered.append({it.value(), it.key()});
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QColor> colours;
    // The first colour is taken whatever its share, so a finely graded background still gives one.
    // After that a colour needs a tenth: of 1200 pixels, 120 are enough and 119 are not.
    for (const auto& [count, rgb] : ordered)
        if (colours.isEmpty() || count * 10 >= total)
            colours << QColor::fromRgb(rgb);
    return colours;
}

// A font set in points reports a pixel size of -1 and gives its point size directly. One set in
// pixels is converted at 96 to the inch, so 16 pixels are 12 points.
qreal pointSize(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() * 72.0 / 96.0 : font.pointSizeF();
}

} // namespace

// Names a control for the messages: its class and object name, or else its caption. A viewport
// without a name is described through its scroll area. Null is allowed, for a widget deleted since
// its text was recorded.
QString describeControl(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("(gone)");
    QString name = widget->objectName();
    if (name.isEmpty()) {
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            name = quoted(label->text().left(40));
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            name = quoted(button->text());
        else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            name = quoted(group->title());
        else if (isScrollViewport(widget))
            name = QStringLiteral("viewport of ") + describeControl(widget->parentWidget());
    }
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + name;
}

// Collects the texts of the window and its visible widgets. Combo boxes are stepped through all
// their items, so an item too long for the box is found even if it is not chosen now.
QList<PaintedText> paintedTexts(QWidget* window)
{
    QList<PaintedText> out;
    for (QWidget* widget : visibleWidgets(window)) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo || combo->count() == 0) {
            addRuns(out, widget, window);
            continue;
        }
        // Every item, as it shows once chosen.
        const int current = combo->currentIndex();
        // Keeps the program from reacting to choices nobody made. The previous state is
        // remembered, so a combo box that was already blocked stays blocked afterwards.
        const bool blocked = combo->blockSignals(true);
        for (int i = 0; i < combo->count(); ++i) {
            combo->setCurrentIndex(i);
            addRuns(out, combo, window, i == current);
        }
        // The index goes back while signals are still blocked; the other order would announce a
        // change. With no current item it is -1, and no item is marked as shown.
        combo->setCurrentIndex(current);
        combo->blockSignals(blocked);
    }
    return out;
}

namespace {

// The clipping walk over texts recorded of `window`.
QStringList clippingOf(QWidget* window, const QList<PaintedText>& texts)
{
    QStringList problems;
    for (const PaintedText& t : texts) {
        const QString what = describeControl(t.widget) + QLatin1Char(' ') + quoted(t.text);
        // An ellipsis character counts as shortening wherever it stands in the text, so a caption
        // written with one is reported too. Its place is then not examined further.
        if (t.text.contains(QChar(0x2026))) {
            problems << what + QStringLiteral(" is shortened with an ellipsis");
            continue;
        }
        if (t.scroll && (t.box.bottom() <= t.visible.top() || t.box.top() >= t.visible.bottom()))
            continue; // scrolled out of sight
        const bool wide =
            t.box.left() < t.visible.left() - kSlack || t.box.right() > t.visible.right() + kSlack;
        // A line half scrolled out of a viewport is normal and not reported, but a line too wide
        // for the viewport still is.
        const bool tall = !t.scroll && (t.box.top() < t.visible.top() - kVerticalSlack ||
                                        t.box.bottom() > t.visible.bottom() + kVerticalSlack);
        if (t.visible.isEmpty())
            problems << what + QStringLiteral(" cannot be seen at all");
        else if (wide || tall)
            problems << what + QStringLiteral(" %1 %2 is %3 than what can be seen of it %4")
                                   .arg(QString(), rectText(t.box),
                                        wide ? QStringLiteral("wider") : QStringLiteral("taller"),
                                        rectText(t.visible))
                                   .simplified();
    }

    // Texts that run into each other (a group's title counts against what is inside the group).
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Each pair is compared once, which is enough because overlap works both ways.
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const PaintedText& a = texts[i];
            const PaintedText& b = texts[j];
            // Texts of one widget are not compared, which also keeps a combo box's items, all
            // recorded in the same place, from running into each other.
            if (a.widget == b.widget || (a.scroll && b.scroll))
                continue;
            // A child lies on its parent by design, so such pairs are skipped unless the parent is
            // a group box, whose title must stay clear of its contents.
            if ((isAncestor(a.widget, b.widget) && !qobject_cast<QGroupBox*>(a.widget.data())) ||
                (isAncestor(b.widget, a.widget) && !qobject_cast<QGroupBox*>(b.widget.data())))
                continue;
            // Both boxes are first cut to what can be seen, so hidden parts do not collide.
            if (overlapArea(a.box & a.visible, b.box & b.visible) > 0)
                problems << describeControl(a.widget) + QLatin1Char(' ') + quoted(a.text) +
                                QStringLiteral(" runs into ") + describeControl(b.widget) + QLatin1Char(' ') +
                                quoted(b.text);
        }
    }

    // Texts that run into a control or a frame's line.
    const QList<QWidget*> widgets = visibleWidgets(window);
    for (QWidget* obstacle : widgets) {
        if (obstacle == window || isPartOfComposite(obstacle, window))
            continue;
        const QList<QRectF> shapes = obstacleShapes(obstacle);
        for (const PaintedText& t : texts) {
            if (t.widget == obstacle || isAncestor(obstacle, t.widget) || isAncestor(t.widget, obstacle))
                continue;
            if (t.scroll && (t.box.bottom() <= t.visible.top() || t.box.top() >= t.visible.bottom()))
                continue;
            for (const QRectF& shape : shapes) {
                if (overlapArea(t.box & t.visible, inWindow(obstacle, window, shape)) > 0) {
                    problems << describeControl(t.widget) + QLatin1Char(' ') + quoted(t.text) +
                                    QStringLiteral(" runs into ") + describeControl(obstacle);
                    // One message per text and obstacle is enough, even if the text crosses
                    // several lines of a frame.
                    break;
                }
            }
        }
    }
    problems.removeDuplicates();
    return problems;
}

// The contrast walk over texts recorded of `window` as it is now.
QStringList contrastOf(QWidget* window, const QList<PaintedText>& texts)
{
    QStringList problems;
    EngineDevice<TextlessPainter> textless(window->size(), window->logicalDpiX(), window->logicalDpiY(),
                                           window->size());
    // Renders with the default flags, so background and children are included and the picture's
    // pixels correspond to the window coordinates of the texts. Combo box items that are not
    // chosen are judged against this same picture.
    window->render(&textless);
    for (const PaintedText& t : texts) {
        const QRectF seen = t.box & t.visible;
        if (seen.isEmpty())
            continue;
        // Bold text from 14 points up needs 3:1, everything else 4.5:1, regular text of any size
        // included. Bold at 19 pixels is 14.25 points and counts as large; at 18 pixels it is 13.5
        // and does not.
        const bool large = t.font.bold() && pointSize(t.font) >= 14.0;
        const double floor = large ? 3.0 : 4.5;
        // The highest ratio there is, black on white. If no background could be read it stays at
        // 21, and the text is not reported.
        double worst = 21.0;
        QColor against;
        for (const QColor& background : backgroundsBehind(textless.engine().image(), seen)) {
            const double contrast = platform::contrastRatio(t.colour, background);
            // The worst background decides: with 5.2 on one end of a gradient and 4.1 on the
            // other, normal text is reported with 4.1.
            if (contrast < worst) {
                worst = contrast;
                against = background;
            }
        }
        if (worst < floor)
            problems << QStringLiteral("%1 %2: %3 on %4 is %5:1, below %6:1")
                            .arg(describeControl(t.widget), quoted(t.text), t.colour.name(), against.name())
                            .arg(worst, 0, 'f', 2)
                            .arg(floor, 0, 'f', 1);
    }
    problems.removeDuplicates();
    return problems;
}

} // namespace

// Judges the window as it is laid out at the call; unlike the contrast walk, it does not process
// pending events first.
QStringList clippingProblems(QWidget* window)
{
    return clippingOf(window, paintedTexts(window));
}

QStringList contrastProblems(QWidget* window)
{
    // Pending layout and style changes are carried out first, so that the texts and the picture
    // show the same state.
    QApplication::processEvents();
    return contrastOf(window, paintedTexts(window));
}

// Photographs each control reached by Tab without and with the focus, and counts the pixels that
// change clearly. The focus really moves, so handlers tied to it run during the walk.
QStringList focusProblems(QWidget* window)
{
    QStringList problems;
    // Only a widget in the active window can have the keyboard focus; without this, hasFocus()
    // below would fail.
    QApplication::setActiveWindow(window);
    // As a Tab press leaves it: the focus was moved with the keyboard.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    QWidget* const before = window->focusWidget();
    for (QWidget* widget : visibleWidgets(window)) {
        if (widget == window || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus) ||
            widget->focusProxy() || isPartOfComposite(widget, window))
            continue;
        // Three pixels more on each side take in a focus ring drawn around the control, cut to the
        // window because nothing beyond it can be grabbed.
        const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-3, -3, 3, 3) &
                           window->rect();
        // The control may hold the focus already, and then both pictures would be the same and it
        // would be reported wrongly.
        if (QWidget* focused = window->focusWidget())
            focused->clearFocus();
        QApplication::processEvents();
        const QImage without = window->grab(area).toImage();
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        if (!widget->hasFocus()) {
            problems << describeControl(widget) + QStringLiteral(" does not take the focus");
            continue;
        }
        const QImage with = window->grab(area).toImage();
        int changed = 0;
        // The cheap comparison comes first, so the contrast is computed only for pixels that
        // differ. A change below 3:1 is too faint to count.
        for (int y = 0; y < std::min(with.height(), without.height()); ++y)
            for (int x = 0; x < std::min(with.width(), without.width()); ++x)
                if (with.pixel(x, y) != without.pixel(x, y) &&
                    platform::contrastRatio(with.pixelColor(x, y), without.pixelColor(x, y)) >= 3.0)
                    ++changed;
        // At least a line along half the control's outline (a quarter of its perimeter); for a tab bar,
        // of its current tab's.
        QSize outline = widget->size();
        if (const auto* bar = qobject_cast<const QTabBar*>(widget); bar && bar->currentIndex() >= 0)
            outline = bar->tabRect(bar->currentIndex()).size();
        // A check box or radio button shows its focus around its box and caption, not its whole width.
        const auto* box = qobject_cast<const QCheckBox*>(widget);
        const auto* radio = qobject_cast<const QRadioButton*>(widget);
        if (box || radio) {
            QStyleOptionButton option;
            option.initFrom(widget);
            // The style works out the focus rectangle from the caption's extent, and initFrom does
            // not fill in the text.
            option.text = static_cast<const QAbstractButton*>(widget)->text();
            const QRect indicator = widget->style()->subElementRect(
                box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, widget);
            const QRect focus = widget->style()->subElementRect(
                box ? QStyle::SE_CheckBoxFocusRect : QStyle::SE_RadioButtonFocusRect, &option, widget);
            outline = (indicator | focus).size().boundedTo(widget->size());
        }
        const qreal ratio = with.devicePixelRatio();
        // Sizes are in logical pixels but the count is in the picture's, hence the ratio. A
        // control of 100 x 30 needs 65 pixels at ratio 1 and 130 at ratio 2; one of 16 x 16 would
        // need 16 and is held to the minimum of 24.
        const int needed = std::max(24, qRound((outline.width() + outline.height()) * ratio / 2));
        if (changed < needed)
            problems << QStringLiteral("%1 hardly shows the focus: %2 pixels change, %3 needed")
                            .arg(describeControl(widget))
                            .arg(changed)
                            .arg(needed);
    }
    // Gives the focus back to the widget that had it before the walk, if there was one.
    if (before)
        before->setFocus(Qt::OtherFocusReason);
    return problems;
}

// Runs all three walks and puts `where` before each message, so that results from several windows
// or settings can be told apart.
QStringList lookProblems(QWidget* window, const QString& where)
{
    QStringList problems;
    // The texts are recorded once for both walks that read them.
    QApplication::processEvents();
    const QList<PaintedText> texts = paintedTexts(window);
    for (const QString& p : clippingOf(window, texts))
        problems << where + QStringLiteral(": ") + p;
    for (const QString& p : contrastOf(window, texts))
        problems << where + QStringLiteral(": ") + p;
    // Comes last because it moves the focus, which changes how controls are painted; the other two
    // must see the window as it was when the texts were recorded.
    for (const QString& p : focusProblems(window))
        problems << where + QStringLiteral(": ") + p;
    return problems;
}

std::vector<int> zoomLevelList()
{
    const QList<int> levels = platform::zoomLevels();
    return {levels.begin(), levels.end()};
}

// The name for a parameterised test, such as zoom150 for 150. GoogleTest accepts only letters,
// digits and underscores here, so a percent sign is not possible.
std::string zoomLevelName(const ::testing::TestParamInfo<int>& info)
{
    return "zoom" + std::to_string(info.param);
}

} // namespace looktest
