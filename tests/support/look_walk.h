// Walks a shown window the way a reader's eye does: every text that its controls actually paint, where
// and in which colour, whether it fits what can be seen of its control, whether it reads against what is
// behind it, and whether each control that takes the focus shows that it has it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace looktest {

// One run of text as a control painted it (one line, or one piece of a line).
struct PaintedText
{
    QPointer<QWidget> widget; // the control that painted it
    QString text;
    QRectF box;          // its advance box (trailing blanks left out) in the window's coordinates
    QRectF visible;      // the part of the window where it can be seen: its control's clip and visible area
    QColor colour;       // the pen it was drawn with
    QFont font;          // the font it was drawn in
    bool scroll = false; // painted in the scrolled viewport of a list or text area
    bool shown = true;   // on the screen now (false for a combo box's other items)
};

// Every text the visible controls of `window` paint, each control painted on its own. A combo box
// counts once for each of its items.
QList<PaintedText> paintedTexts(QWidget* window);

// What is wrong with the texts of `window` as shown: a text wider or taller than the visible part of its
// control (cut by its control, a parent, a group's frame or a panel's edge, or shortened with an
// ellipsis), or one that runs into another text or another control. Rows of lists and text areas may
// scroll out of sight vertically, not horizontally.
QStringList clippingProblems(QWidget* window);

// What is wrong with the contrast of the texts of `window` as shown: each text's pen against the colours
// actually drawn behind it (the window painted once more with everything but its texts) must reach
// 4.5:1, or 3:1 for bold text of 14 points and more.
QStringList contrastProblems(QWidget* window);

// What is wrong with the focus of `window`: a control that takes the focus with Tab and whose picture
// hardly changes when it gets it (fewer changed pixels, at 3:1 or more between the two pictures, than a
// quarter of its outline).
QStringList focusProblems(QWidget* window);

// "QLabel Label10" / "QLabel \"Exam Type\"" for messages.
QString describeControl(const QWidget* widget);

// The three walks at once, each problem prefixed with `where`.
QStringList lookProblems(QWidget* window, const QString& where);

// The zoom levels as the values of a parameterised test, and the name of each ("zoom150").
std::vector<int> zoomLevelList();
std::string zoomLevelName(const ::testing::TestParamInfo<int>& info);

} // namespace looktest
