// Deriving accessible names for the input controls of forms laid out by position.
#include "accessible_names.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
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
// The most headings taken from above a control.
constexpr int kMaxHeadings = 2;

QString cleanCaption(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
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

bool onSameRow(const QRect& caption, const QRect& control)
{
    const int captionMiddle = caption.center().y();
    return captionMiddle >= control.top() - kRowSlack && captionMiddle <= control.bottom() + kRowSlack &&
           std::abs(captionMiddle - control.center().y()) <= std::max(kRowSlack, control.height() / 2 + 2);
}

// The caption on the control's row: the nearest one to its left, else the nearest to its right.
const Caption* rowCaption(const QRect& box, const QList<Caption>& captions, const QWidget* control)
{
    const Caption* left = nullptr;
    const Caption* right = nullptr;
    int leftGap = std::numeric_limits<int>::max();
    int rightGap = std::numeric_limits<int>::max();
    for (const Caption& c : captions) {
        if (c.widget == control || !onSameRow(c.box, box))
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
    return left ? left : right;
}

// Labels above the control whose width overlaps it, in a container that holds the control, nearest
// first; labels that caption a row of their own are not headings.
QStringList headings(const QRect& box, const QList<Caption>& captions, const QWidget* control,
                     const QList<const QWidget*>& rowCaptionWidgets)
{
    QList<const Caption*> above;
    for (const Caption& c : captions) {
        if (!c.isLabel || c.box.bottom() > box.top() + 2 || rowCaptionWidgets.contains(c.widget))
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

void nameInputControls(QWidget* root)
{
    if (!root)
        return;
    const QList<QWidget*> controls = inputControls(root);

    QList<Caption> captions;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // A label's own accessible name is what it says to a screen reader (a letter heading a column
        // may stand for a word).
        const QString text = cleanCaption(label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
        if (!text.isEmpty() && label->window() == root->window())
            captions.append({label, text, boxIn(label, root), true});
    }
    for (QWidget* control : controls) {
        const QString text = ownText(control);
        if (!text.isEmpty())
            captions.append({control, text, boxIn(control, root), false});
    }

    // Labels that caption a row of controls (they name those controls, not the ones below them).
    QList<const QWidget*> rowCaptionWidgets;
    for (QWidget* control : controls) {
        if (ownText(control).isEmpty()) {
            if (const Caption* c = rowCaption(boxIn(control, root), captions, control); c && c->isLabel)
                rowCaptionWidgets.append(c->widget);
        }
    }

    struct Candidate
    {
        QWidget* control;
        QString base;   // what the control is
        QString place;  // the group it sits in
        QStringList columns;
    };
    QList<Candidate> candidates;
    QHash<QString, int> taken; // names already given under root
    for (QWidget* control : controls) {
        if (!control->accessibleName().isEmpty()) {
            taken[control->accessibleName()] += 1;
            continue;
        }
        const QRect box = boxIn(control, root);
        Candidate cand{control, ownText(control), groupTitle(control, root), {}};
        const auto buddies = root->findChildren<QLabel*>();
        if (cand.base.isEmpty()) {
            for (QLabel* label : buddies) {
                if (label->buddy() == control) {
                    cand.base = cleanCaption(label->text());
                    break;
                }
            }
        }
        if (cand.base.isEmpty()) {
            const Caption* row = rowCaption(box, captions, control);
            cand.columns = headings(box, captions, control, rowCaptionWidgets);
            cand.base = joined({row ? row->text : QString(), cand.columns.join(QLatin1Char(' '))});
        }
        if (cand.base.isEmpty())
            cand.base = control->toolTip().isEmpty() ? cand.place : cleanCaption(control->toolTip());
        candidates.append(cand);
    }

    // First try the bare names; where two controls share one, add the group.
    QHash<QString, int> count = taken;
    for (const Candidate& c : candidates)
        count[c.base] += 1;
    QStringList names;
    for (const Candidate& c : candidates)
        names.append(count.value(c.base) > 1 || c.base.isEmpty() ? joined({c.base, c.place}) : c.base);

    // Still shared (or empty): number them in the order they were made.
    QHash<QString, int> finalCount = taken;
    for (const QString& n : names)
        finalCount[n] += 1;
    QHash<QString, int> seen;
    for (int i = 0; i < candidates.size(); ++i) {
        QString name = names[i];
        if (finalCount.value(name) > 1 || name.isEmpty()) {
            const int n = ++seen[name];
            name = joined({name.isEmpty() ? QStringLiteral("Field") : name, QString::number(n)});
        }
        candidates[i].control->setAccessibleName(name);
    }
}

} // namespace platform
