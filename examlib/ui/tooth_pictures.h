// The pictures of the exam form: incisors for the overbite and overjet panels, and the index "about" badge.
#pragma once

#include <QPixmap>
#include <QSize>

// Drawn on transparent backgrounds. Incisors are seen from the side, the face of the patient to the left.
struct ToothPictures
{
    QPixmap overbiteUpper; // upper incisor, incisal edge at its bottom row
    QPixmap overbiteLower; // lower incisor, incisal edge at its top row
    QPixmap edgeMarkRight; // an arrow pointing right at a line through its middle row
    QPixmap edgeMarkLeft;  // the same pointing left
    QPixmap overjetUpper;  // upper incisor, labial face at its left column, edge at its bottom row
    QPixmap overjetLower;  // lower incisor, labial face at its left column, edge at its top row
};

// Needs a QGuiApplication. Sizes are fixed: incisors 28 x 44 (lower 24 x 40), marks 22 x 11.
ToothPictures drawToothPictures();

// A round "i" badge of the given size.
QPixmap drawAboutBadge(QSize size);
