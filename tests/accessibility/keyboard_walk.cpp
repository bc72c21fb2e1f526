// The accessibility-tree and Tab-chain walks of the accessibility tests.
#include "keyboard_walk.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QRadioButton>
#include <QSet>
#include <QWidget>

namespace accesstest {
namespace {

// Also decides what counts as an input: for a role not listed, such as a push button or a plain
// label, the result is empty and `walk` looks inside the node instead of recording it.
QString roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::CheckBox:
        return QStringLiteral("check box");
    case QAccessible::RadioButton:
        return QStringLiteral("radio button");
    case QAccessible::ComboBox:
        return QStringLiteral("combo box");
    case QAccessible::EditableText:
        return QStringLiteral("editable text");
    case QAccessible::SpinBox:
        return QStringLiteral("spin box");
    case QAccessible::Slider:
        return QStringLiteral("slider");
    case QAccessible::List:
        return QStringLiteral("list");
    case QAccessible::Table:
        return QStringLiteral("table");
    case QAccessible::Tree:
        return QStringLiteral("tree");
    default:
        return {};
    }
}

// A widget counts as inside itself, so skipping a widget leaves out that widget as well as its
// descendants.
bool inside(const QWidget* widget, const QWidget* ancestor)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

// Goes through the tree depth first and appends controls in tree order. The node it starts from is
// not recorded, only what lies below it.
void walk(QAccessibleInterface* node, const QWidget* skip, QList<SpokenControl>& out, int depth)
{
    // The depth limit ends the recursion even if the tree were to lead back into itself.
    if (!node || depth > 64)
        return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child || !child->isValid())
            continue;
        // A node need not stand for a widget; the pointer is then null, and the node is searched
        // but not recorded.
        QWidget* widget = qobject_cast<QWidget*>(child->object());
        if (skip && widget && inside(widget, skip))
            continue;
        const QString role = roleName(child->role());
        if (!role.isEmpty() && widget) {
            out.append({widget, role, child->text(QAccessible::Name)});
            // An editable combo box, for example, holds a line edit that would otherwise be listed
            // as a second input.
            continue; // the parts of a control are not controls of their own
        }
        walk(child, skip, out, depth + 1);
    }
}

// The exclusive group a radio button belongs to (its parent, as Qt groups auto-exclusive buttons).
const QWidget* radioGroupOf(const QWidget* widget)
{
    const auto* radio = qobject_cast<const QRadioButton*>(widget);
    // Null means that the widget is a Tab stop of its own, which includes radio buttons with
    // auto-exclusion switched off.
    return radio && radio->autoExclusive() ? radio->parentWidget() : nullptr;
}

} // namespace

QString describe(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
           (widget->objectName().isEmpty() ? QStringLiteral("(unnamed object)") : widget->objectName());
}

QList<SpokenControl> spokenControls(QWidget* root, const QWidget* skip)
{
    QList<SpokenControl> controls;
    walk(QAccessible::queryAccessibleInterface(root), skip, controls, 0);
    return controls;
}

// Names are compared exactly as spoken, and one of only blanks counts as missing. The hash keeps
// the first holder of a name, so three controls sharing one give two problems, both naming the
// first.
QStringList namingProblems(QWidget* root, const QWidget* skip)
{
    QStringList problems;
    QHash<QString, const QWidget*> byName;
    for (const SpokenControl& c : spokenControls(root, skip)) {
        if (c.name.trimmed().isEmpty())
            problems << QStringLiteral("%1 (%2) has no name").arg(describe(c.widget), c.role);
        else if (byName.contains(c.name))
            problems << QStringLiteral("%1 and %2 are both \"%3\"")
                            .arg(describe(byName[c.name]), describe(c.widget), c.name);
        else
            byName.insert(c.name, c.widget);
    }
    return problems;
}

QList<QWidget*> tabChain(QWidget* window, QWidget* start, int limit)
{
    QList<QWidget*> chain;
    start->setFocus(Qt::TabFocusReason);
    // An empty chain tells the caller that `start` did not take the focus.
    if (window->focusWidget() != start)
        return chain;
    chain.append(start);
    // The limit matters when Tab gets caught in a loop that leaves `start` out: the round then
    // never closes, and the repeated widgets stay in the chain for tabProblems to count.
    for (int i = 0; i < limit; ++i) {
        // Tab as the window handles it: the focus moves along the window's chain whatever the focused
        // control does with Tab itself (an editable memo keeps Tab for its text; Ctrl+Tab leaves it).
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &tab);
        QWidget* now = window->focusWidget();
        if (!now || now == start)
            break;
        chain.append(now);
    }
    return chain;
}

QList<QWidget*> expectedTabStops(QWidget* root, const QWidget* skip)
{
    QList<QWidget*> stops;
    QSet<const QWidget*> groups;
    for (const SpokenControl& c : spokenControls(root, skip)) {
        if (!c.widget->isEnabled() || !c.widget->isVisibleTo(root->window()))
            continue;
        // A group of exclusive radio buttons is one stop, since the arrow keys move within it.
        // Three enabled buttons under one parent add only the first of them.
        if (const QWidget* group = radioGroupOf(c.widget)) {
            if (groups.contains(group))
                continue;
            groups.insert(group);
        }
        stops.append(c.widget);
    }
    return stops;
}

QStringList tabProblems(QWidget* window, QWidget* root, const QWidget* skip)
{
    QStringList problems;
    const QList<QWidget*> expected = expectedTabStops(root, skip);
    if (expected.isEmpty())
        return problems;
    // The round starts at the first expected stop but covers the whole window, so it may hold
    // widgets outside `root`; they are counted but not looked up.
    const QList<QWidget*> chain = tabChain(window, expected.first());
    if (chain.isEmpty())
        return {QStringLiteral("%1 cannot take the focus").arg(describe(expected.first()))};
    QHash<const QWidget*, int> visits;
    QSet<const QWidget*> groupsVisited;
    for (QWidget* w : chain) {
        visits[w] += 1;
        if (const QWidget* group = radioGroupOf(w))
            groupsVisited.insert(group);
    }
    for (QWidget* w : expected) {
        // Tab may land on the checked button rather than on the one listed as the stop, so a visit
        // to any button of the group is enough.
        if (const QWidget* group = radioGroupOf(w)) {
            if (!groupsVisited.contains(group))
                problems << QStringLiteral("Tab never reaches the radio buttons of %1").arg(describe(w));
            continue;
        }
        // value() gives 0 for a widget that was not visited.
        const int n = visits.value(w);
        if (n == 0)
            problems << QStringLiteral("Tab never reaches %1").arg(describe(w));
        else if (n > 1)
            problems << QStringLiteral("Tab reaches %1 %2 times in one round").arg(describe(w)).arg(n);
    }
    return problems;
}

} // namespace accesstest
