// Walks a window the way a screen reader and a keyboard user do: the accessibility tree's input
// controls with their spoken names, and the Tab chain.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace accesstest {

struct SpokenControl
{
    QWidget* widget = nullptr;
    QString role; // "check box", "combo box", ...
    QString name;
};

// The input controls in the accessibility tree under `root` (check boxes, radio buttons, combo boxes,
// editable texts, spin boxes, sliders, lists, tables and trees), with the name a screen reader speaks.
// Controls under `skip` are left out. Nothing inside an input control is walked.
QList<SpokenControl> spokenControls(QWidget* root, const QWidget* skip = nullptr);

// What is wrong with the names under `root`: a control without a name, or a name two controls share.
QStringList namingProblems(QWidget* root, const QWidget* skip = nullptr);

// The widgets that take the focus, in order, when Tab is pressed in `window` starting from `start`,
// until the focus comes back to `start` (at most `limit` presses). `start` is the first entry.
QList<QWidget*> tabChain(QWidget* window, QWidget* start, int limit = 2000);

// The keyboard stops expected under `root`: the enabled, visible input controls of the accessibility
// tree, with each group of exclusive radio buttons counted once (Tab enters the group and the arrow
// keys move inside it).
QList<QWidget*> expectedTabStops(QWidget* root, const QWidget* skip = nullptr);

// What is wrong with the Tab chain of `window` for the controls under `root`: a control Tab never
// reaches, or one reached twice in one round.
QStringList tabProblems(QWidget* window, QWidget* root, const QWidget* skip = nullptr);

// "QComboBox MaxAntDen" for messages.
QString describe(const QWidget* widget);

} // namespace accesstest
