// Accessible names for input controls, derived from the captions drawn beside them and their place.
#pragma once

#include "platform_export.h"

#include <QList>
#include <QString>

class QWidget;

namespace platform {

// True for a control the user types into or chooses with: check boxes and radio buttons, combo
// boxes, line and text edits, spin boxes, sliders and item views.
PLATFORM_EXPORT bool isInputControl(const QWidget* widget);

// The input controls under `root` (not `root` itself), in creation order.
PLATFORM_EXPORT QList<QWidget*> inputControls(const QWidget* root);

// Gives every input control under `root` that has no accessible name yet a name a screen reader
// can speak, built from:
//  - its own text (a check box's or radio button's caption) or the label that has it as buddy;
//  - else the caption on its row (the nearest label or captioned button on its left, unless that one
//    follows the control before it or one on its right is clearly nearer; else the nearest on its
//    right; a note in parentheses such as "(mm)" is no caption) and the headings above its column
//    (labels above it whose width covers it, in a container that holds it), e.g. "Virede Pain,
//    Maxillary Anterior"; captions count only in the control's own section (its nearest group box or
//    framed panel);
//  - with nothing beside it, its tool tip, else its window's title (a dialog's one list);
//  - then its place: the title of the group box it sits in ("Status, Moderate to Heavy").
// Names stay unique under `root`: a name still shared gets its number among those sharing it added,
// in the order the controls were made ("..., 2"). A label with an accessible name of its own is read
// by that name. Captions lose their mnemonic '&', a trailing ':' and line breaks. Names set before
// are kept and count for uniqueness. A named combo box speaks its name, and its current item as its
// value (Qt's own interface for combo boxes speaks the current item as the name on this platform).
PLATFORM_EXPORT void nameInputControls(QWidget* root);

} // namespace platform
