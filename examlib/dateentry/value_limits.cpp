// The value-range prompt of the exam pages' numeric edits.
#include "value_limits.h"

#include "messagebox.h"

#include <QLineEdit>
#include <QVariant>

#include <cstdlib>

namespace {

// The remainder is below this scale, so a maximum can be at most 9999.
constexpr int kRangeScale = 10000;

bool canTakeFocus(const QWidget* widget)
{
    return widget->isEnabled() && widget->isVisible() && widget->focusPolicy() != Qt::NoFocus;
}

} // namespace

// Division truncates toward zero and the remainder takes the tag's sign: -10005 gives -1 and -5,
// and the absolute value makes the maximum 5.
void DecodeRange(int tag, int* minimum, int* maximum)
{
    *minimum = tag / kRangeScale;
    *maximum = std::abs(tag % kRangeScale);
}

bool ValidateEditRange(QLineEdit* edit, bool reportEmpty)
{
    int minimum = 0;
    int maximum = 0;
    DecodeRange(edit->property(kTagProperty).toInt(), &minimum, &maximum);

    const QString text = edit->text();
    bool converted = false;
    // Conversion also fails for a number too large for int, which then gets the box like other
    // text.
    const int value = text.toInt(&converted, 10);
    if (!converted) {
        // A lone "-" may be the start of a negative number.
        const bool stillTyping = text.isEmpty() || text == QLatin1String("-");
        if (stillTyping && !reportEmpty)
            return false;
    }
    if (converted && value >= minimum && value <= maximum)
        return true;

    platform::errorBox(edit,
                       QStringLiteral("This value must be between %1 and %2.").arg(minimum).arg(maximum));
    if (canTakeFocus(edit))
        edit->setFocus();
    // Outside the focus check, so an edit that cannot take the focus has its text selected too.
    edit->selectAll();
    return false;
}
