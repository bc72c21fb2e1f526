// Tests of the module's look: the contrast ratio, the colours of the palette, the font and the focus
// frame of text areas.
#include "ui_look.h"

#include "zoom.h"

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(UiLook, ContrastRatiosOfKnownPairs)
{
    struct Case
    {
        QColor a;
        QColor b;
        double ratio;
    };
    // Black and white appear in both orders because contrastRatio puts the lighter colour on top
    // itself; a colour against itself gives the lower bound, 1.
    const Case cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::black, 21.0},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0, 128, 0), Qt::white, 5.14},
        {QColor(255, 0, 0), Qt::white, 4.00},
        {QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.name().toStdString() + " on " + c.b.name().toStdString());
        // The expected ratios are rounded to two decimals, hence the tolerance: red has luminance
        // 0.2126, so white on it gives 1.05 / 0.2626 = 3.998, listed as 4.00.
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01);
    }
    // The three channel weights add up to 1, so white must reach exactly the top of the scale.
    EXPECT_DOUBLE_EQ(relativeLuminance(Qt::white), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(Qt::black), 0.0);
}

TEST(UiLook, EveryTextColourOfThePaletteReadsOnItsBackgrounds)
{
    const QPalette palette = uiPalette();
    struct Pair
    {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    };
    const Pair pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::Text, QPalette::Window},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::PlaceholderText, QPalette::Base},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
    };
    // A palette keeps separate colours for each group, and uiPalette() overrides some roles in the
    // disabled group only, so a pair that reads in one group proves nothing for the others.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const Pair& pair : pairs) {
            const QColor text = palette.color(group, pair.text);
            const QColor background = palette.color(group, pair.background);
            SCOPED_TRACE(::testing::Message()
                         << "group " << group << " role " << pair.text << " on " << pair.background);
            EXPECT_GE(contrastRatio(text, background), 4.5);
        }
    }
    // Disabled texts still look disabled: lighter than the enabled ones.
    EXPECT_GT(relativeLuminance(palette.color(QPalette::Disabled, QPalette::Text)),
              relativeLuminance(palette.color(QPalette::Active, QPalette::Text)));
}

TEST(UiLook, TheApplicationTakesTheFontPaletteAndStyle)
{
    applyUiLook();
    // The second call finds its style still installed and sets only the palette and font again.
    applyUiLook();
    EXPECT_EQ(QApplication::font().families().value(0), uiFontFamily());
    EXPECT_EQ(QApplication::font().pixelSize(), 11);
    // QFontInfo reports the font actually matched, not the one requested, so this fails where a
    // fallback family stands in.
    EXPECT_EQ(QFontInfo(uiFont()).family(), uiFontFamily()) << "the setup installs the font";
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Text),
              uiPalette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_TRUE(uiFont(16, true).bold());
    EXPECT_EQ(uiFont(16, true).pixelSize(), 16);
}

// Draws `widget` with and without the keyboard focus.
std::pair<QImage, QImage> withAndWithoutFocus(QDialog& dialog, QWidget* widget, QWidget* other)
{
    dialog.show();
    // A widget gets the keyboard focus only in the active window; without this the hasFocus()
    // check below could fail.
    QApplication::setActiveWindow(&dialog);
    // Focus is parked on the other widget first, so the first image surely shows `widget` without
    // it.
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage without = widget->grab().toImage();
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(widget->hasFocus());
    // The focused image comes first in the pair, though it is grabbed last.
    return {widget->grab().toImage(), without};
}

TEST(UiLook, AReadOnlyTextAreaShowsItHasTheFocus)
{
    applyUiLook();
    QDialog dialog;
    auto* memo = new QPlainTextEdit(QStringLiteral("Penicillin allergy"), &dialog);
    memo->setReadOnly(true);
    memo->setGeometry(10, 10, 150, 60);
    auto* other = new QLineEdit(&dialog);
    other->setGeometry(10, 80, 100, 21);
    const auto [focused, unfocused] = withAndWithoutFocus(dialog, memo, other);
    // The loop reads the same coordinates from both images, so a size mismatch has to stop the
    // test here.
    ASSERT_EQ(focused.size(), unfocused.size());
    // At 100 % zoom and one device pixel per unit, the two-pixel frame of a 150 by 60 area covers
    // about 820 pixels, well over the 210 required below.
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (contrastRatio(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 3.0)
                ++changed;
    // The whole frame changes colour, not a pixel or two.
    EXPECT_GE(changed, focused.width() + focused.height());
}

} // namespace
