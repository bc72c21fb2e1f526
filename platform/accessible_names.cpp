// Deriving accessible names for the input controls of forms laid out by position.
#include "accessible_names.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>
#include <limits>

namespace platform {
namespace {

// How far (pixels) a caption's middle may sit above or below a control's middle and still be on its row.
constexpr int kRowSlack = 6;
// How much nearer (pixels) a caption on the right must be to win over one on the left.
constexpr int kNearEnough = 4;
// The widest gap (pixels) between a control and a caption that belongs to it.
constexpr int kAdjacent = 8;
// The most headings taken from above a control.
constexpr int kMaxHeadings = 2;

QString cleanCaption(QString text)
{
    if (text.contains(QLatin1Char('&'))) {
        // Compiled once: a form names hundreds of controls, and compiling the pattern (with its JIT) for
        // each caption cost more than building the form's widgets.
        static const QRegularExpression mnemonicMark(QStringLiteral("&(?!&)"));
        text.remove(mnemonicMark);
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    text = text.simplified();
    while (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// A caption drawn on the form: a label with text, or a check box or radio button with its own text.
struct Caption
{
    QWidget* widget = nullptr;
    QString text;
    QRect box; // in root coordinates
    bool isLabel = false;
    const QWidget* section = nullptr;
};

QRect boxIn(const QWidget* widget, const QWidget* root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

bool isAncestorOf(const QWidget* ancestor, const QWidget* widget)
{
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

QString ownText(const QWidget* control)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return cleanCaption(button->text());
    return {};
}

QString groupTitle(const QWidget* control, const QWidget* root)
{
    for (const QWidget* w = control->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            const QString title = cleanCaption(group->title());
            if (!title.isEmpty())
                return title;
        }
    }
    return {};
}

// The section a widget sits in: its nearest enclosing group box or framed panel below `root` (null
// for none). Captions name only the controls of their own section: two group boxes side by side have
// rows of their own.
const QWidget* sectionOf(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* w = widget->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (qobject_cast<const QGroupBox*>(w))
            return w;
        const auto* frame = qobject_cast<const QFrame*>(w);
        if (frame && frame->frameShape() != QFrame::NoFrame && !qobject_cast<const QLabel*>(w) &&
            !qobject_cast<const QAbstractScrollArea*>(w))
            return w;
    }
    return nullptr;
}

bool onSameRow(const QRect& caption, const QRect& control)
{
    const int captionMiddle = caption.center().y();
    return captionMiddle >= control.top() - kRowSlack && captionMiddle <= control.bottom() + kRowSlack &&
           std::abs(captionMiddle - control.center().y()) <= std::max(kRowSlack, control.height() / 2 + 2);
}

// A caption in parentheses is a note such as a unit ("(mm)"), not what a control is.
bool isNote(const QString& text)
{
    return text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'));
}

// A placed control with its box in root coordinates and its section.
struct Placed
{
    QWidget* widget;
    QRect box;
    const QWidget* section;
};

// True when another control sits just left of the caption on its row: the caption is that control's.
bool followsAControl(const Caption& caption, const QList<Placed>& controls, const QWidget* except)
{
    for (const Placed& p : controls) {
        if (p.widget != except && p.section == caption.section && onSameRow(caption.box, p.box) &&
            p.box.right() <= caption.box.left() && caption.box.left() - p.box.right() <= kAdjacent)
            return true;
    }
    return false;
}

// The caption on the control's row in its section: the nearest one on its left, unless that one
// belongs to the control before it (a row of "control, caption" pairs) or one on its right is clearly
// nearer; else the nearest one on its right.
const Caption* rowCaption(const QRect& box, const QList<Caption>& captions, const QWidget* control,
                          const QWidget* section, const QList<Placed>& controls)
{
    const Caption* left = nullptr;
    const Caption* right = nullptr;
    int leftGap = std::numeric_limits<int>::max();
    int rightGap = std::numeric_limits<int>::max();
    for (const Caption& c : captions) {
        if (c.widget == control || c.section != section || isNote(c.text) || !onSameRow(c.box, box))
            continue;
        if (c.box.right() <= box.left() + 2) {
            const int gap = box.left() - c.box.right();
            if (gap < leftGap) {
                leftGap = gap;
                left = &c;
            }
        } else if (c.box.left() >= box.right() - 2) {
            const int gap = c.box.left() - box.right();
            if (gap < rightGap) {
                rightGap = gap;
                right = &c;
            }
        }
    }
    if (left && right) {
        if (rightGap <= kAdjacent && followsAControl(*left, controls, control))
            return right;
        return leftGap <= rightGap + kNearEnough ? left : right;
    }
    return left ? left : right;
}

// Labels above the control whose width overlaps it, in a container that holds the control and in its
// section, nearest first; labels that caption a row of their own are not headings.
QStringList headings(const QRect& box, const QList<Caption>& captions, const QWidget* control,
                     const QWidget* section, const QList<const QWidget*>& rowCaptionWidgets)
{
    QList<const Caption*> above;
    for (const Caption& c : captions) {
        if (!c.isLabel || c.section != section || c.box.bottom() > box.top() + 2 ||
            rowCaptionWidgets.contains(c.widget))
            continue;
        const bool overlaps = c.box.left() < box.right() && c.box.right() > box.left();
        if (overlaps && isAncestorOf(c.widget->parentWidget(), control))
            above.append(&c);
    }
    std::sort(above.begin(), above.end(),
              [](const Caption* a, const Caption* b) { return a->box.bottom() > b->box.bottom(); });
    QStringList texts;
    for (const Caption* c : above) {
        if (texts.size() == kMaxHeadings)
            break;
        if (!texts.contains(c->text))
            texts.prepend(c->text); // outermost first: "Maxillary Anterior"
    }
    return texts;
}

QString joined(const QStringList& parts)
{
    QStringList nonEmpty;
    for (const QString& p : parts) {
        if (!p.isEmpty() && !nonEmpty.contains(p))
            nonEmpty.append(p);
    }
    return nonEmpty.join(QStringLiteral(", "));
}

// A combo box as a screen reader sees it once it has a name: Qt's own interface on this platform
// speaks the current item as the name (expecting a label relation to say what the box is for), so
// these positioned forms, whose captions are not buddies, would be read as "(none) combo box". This
// one speaks the accessible name and gives the current item as the value.
class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* box = static_cast<const QComboBox*>(widget());
        if (t == QAccessible::Value)
            return box->currentText();
        if (t == QAccessible::Name && box->accessibleName().isEmpty())
            return box->currentText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << showMenuAction(); }

    void doAction(const QString& actionName) override
    {
        if (actionName == showMenuAction())
            static_cast<QComboBox*>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* namedComboBoxFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType())
        return nullptr;
    auto* box = static_cast<QComboBox*>(object);
    return box->accessibleName().isEmpty() ? nullptr : new NamedComboBox(box);
}

// Makes a named combo box use NamedComboBox. Qt may have made its own interface for the box while it
// was being built (a combo box reports its first items and index as it gets them); that one is dropped
// so that the next query builds ours.
void useNamedComboBox(QComboBox* box)
{
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(box);
    if (current && !dynamic_cast<NamedComboBox*>(current)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
        QAccessible::queryAccessibleInterface(box);
    }
}

} // namespace

bool isInputControl(const QWidget* widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget))
        return true;
    // The line edit inside a combo box or spin box is part of that control.
    if (qobject_cast<const QLineEdit*>(widget)) {
        const QWidget* parent = widget->parentWidget();
        return !(qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent));
    }
    // A list's or table's header is part of it.
    if (qobject_cast<const QHeaderView*>(widget))
        return false;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget)) ||
           qobject_cast<const QAbstractItemView*>(widget);
}

QList<QWidget*> inputControls(const QWidget* root)
{
    QList<QWidget*> controls;
    if (!root)
        return controls;
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Pop-up lists of combo boxes and the like are windows of their own, not controls of this one.
        if (w->window() != root->window())
            continue;
        if (isInputControl(w))
            controls.append(w);
    }
    return controls;
}

namespace {

// What stands around the input controls of a window: the captions (labels, and the controls' own
// texts), the controls' places, and the labels that caption a row of controls.
struct Surroundings
{
    QWidget* root = nullptr;
    QList<QLabel*> labels;
    QList<Caption> captions;
    QList<Placed> placed;
    QList<const QWidget*> rowCaptionWidgets;
};

Surroundings surroundingsOf(QWidget* root, const QList<QWidget*>& controls)
{
    Surroundings around;
    around.root = root;
    around.labels = root->findChildren<QLabel*>();
    for (QLabel* label : around.labels) {
        // A label's own accessible name is what it says to a screen reader (a letter heading a column
        // may stand for a word).
        const QString text =
            cleanCaption(label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
        if (!text.isEmpty() && label->window() == root->window())
            around.captions.append({label, text, boxIn(label, root), true, sectionOf(label, root)});
    }
    for (QWidget* control : controls) {
        const QString text = ownText(control);
        if (!text.isEmpty())
            around.captions.append({control, text, boxIn(control, root), false, sectionOf(control, root)});
    }
    for (QWidget* control : controls)
        around.placed.append({control, boxIn(control, root), sectionOf(control, root)});
    // Labels that caption a row of controls (they name those controls, not the ones below them).
    for (QWidget* control : controls) {
        if (ownText(control).isEmpty()) {
            if (const Caption* c = rowCaption(boxIn(control, root), around.captions, control,
                                              sectionOf(control, root), around.placed);
                c && c->isLabel)
                around.rowCaptionWidgets.append(c->widget);
        }
    }
    return around;
}

// What the control is: its own text, its buddy label, the caption of its row with the headings of its
// column, its tool tip, or (with no group around it either) the window's title.
QString whatTheControlIs(QWidget* control, bool inAGroup, const Surroundings& around)
{
    QString base = ownText(control);
    if (base.isEmpty()) {
        for (QLabel* label : around.labels) {
            if (label->buddy() == control) {
                base = cleanCaption(label->text());
                break;
            }
        }
    }
    if (base.isEmpty()) {
        const QRect box = boxIn(control, around.root);
        const QWidget* section = sectionOf(control, around.root);
        const Caption* row = rowCaption(box, around.captions, control, section, around.placed);
        const QStringList columns =
            headings(box, around.captions, control, section, around.rowCaptionWidgets);
        base = joined({row ? row->text : QString(), columns.join(QLatin1Char(' '))});
    }
    // Nothing beside it (a dialog's one list): its tool tip, else the window's title.
    if (base.isEmpty())
        base = cleanCaption(control->toolTip());
    if (base.isEmpty() && !inAGroup)
        base = cleanCaption(around.root->window()->windowTitle());
    return base;
}

} // namespace

void nameInputControls(QWidget* root)
{
    if (!root)
        return;
    static const bool comboBoxesSpeakTheirNames = [] {
        QAccessible::installFactory(namedComboBoxFactory);
        return true;
    }();
    (void)comboBoxesSpeakTheirNames;
    const QList<QWidget*> controls = inputControls(root);
    const Surroundings around = surroundingsOf(root, controls);

    // What the control is, then where it sits; names already given under root are kept.
    QList<QWidget*> unnamed;
    QStringList names;
    QHash<QString, int> taken;
    for (QWidget* control : controls) {
        if (!control->accessibleName().isEmpty()) {
            taken[control->accessibleName()] += 1;
            continue;
        }
        const QString place = groupTitle(control, root);
        unnamed.append(control);
        names.append(joined({whatTheControlIs(control, !place.isEmpty(), around), place}));
    }

    // Still shared (or empty): number them in the order they were made.
    QHash<QString, int> finalCount = taken;
    for (const QString& n : names)
        finalCount[n] += 1;
    QHash<QString, int> seen;
    for (int i = 0; i < unnamed.size(); ++i) {
        QString name = names[i];
        if (finalCount.value(name) > 1 || name.isEmpty()) {
            const int n = ++seen[name];
            name = joined({name.isEmpty() ? QStringLiteral("Field") : name, QString::number(n)});
        }
        unnamed[i]->setAccessibleName(name);
    }
    for (QWidget* control : controls) {
        if (auto* box = qobject_cast<QComboBox*>(control); box && !box->accessibleName().isEmpty())
            useNamedComboBox(box);
    }
}

} // namespace platform
