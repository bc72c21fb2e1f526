// The value-range prompt: range tags, accepted and refused texts, the message, focus and selection.
#include "value_limits.h"

#include "scripted_boxes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A shown window with the edit under test and a button that holds the focus beforehand.
class RangePrompt : public ::testing::Test
{
protected:
    // The window is shown because the prompt gives the focus only to a visible edit. Both widgets
    // have the window as parent and are freed with it.
    RangePrompt()
    {
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        other = new QPushButton(QStringLiteral("other"), &window);
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
    }

    // Sets the tag and text, moves the focus away and runs the prompt.
    bool validate(int tag, const QString& text, bool reportEmpty)
    {
        edit->setProperty(kTagProperty, tag);
        edit->setText(text);
        // Together with the focus change below, this gives a known start: a selection or focus on
        // the edit afterwards is the prompt's work.
        edit->deselect();
        other->setFocus();
        return ValidateEditRange(edit, reportEmpty);
    }

    // Declared as an object, not a pointer, so each test gets a fresh window that goes away with
    // the fixture.
    QWidget window;
    QLineEdit* edit = nullptr;
    QPushButton* other = nullptr;
};

} // namespace

TEST(DecodeRange, MinimumIsTheQuotientMaximumTheAbsoluteRemainder)
{
    // -32 has quotient 0, so its sign is lost and it means the same as 32. 20000 decodes to
    // minimum 2 and maximum 0, a range that no number fits.
    const struct
    {
        int tag;
        int minimum;
        int maximum;
    } cases[] = {
        {32, 0, 32}, {999, 0, 999}, {10052, 1, 52}, {-10005, -1, 5}, {0, 0, 0}, {-32, 0, 32}, {20000, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // -99 is not expected in any row, so an output left unwritten would fail the comparison.
        int minimum = -99;
        int maximum = -99;
        DecodeRange(c.tag, &minimum, &maximum);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
    }
}

TEST_F(RangePrompt, NumbersInsideAtAndOutsideTheBounds)
{
    // The rows take the bounds themselves and the numbers next to them: for 10052, 1 and 52 pass
    // while 0 and 53 fail.
    const struct
    {
        int tag;
        const char* text;
        bool valid;
    } cases[] = {
        {32, "16", true},     {32, "0", true},     {32, "32", true},    {32, "33", false},
        {32, "-1", false},    {999, "0", true},    {999, "999", true},  {999, "1000", false},
        {10052, "1", true},   {10052, "52", true}, {10052, "0", false}, {10052, "53", false},
        {-10005, "-1", true}, {-10005, "0", true}, {-10005, "5", true}, {-10005, "-2", false},
        {-10005, "6", false}, {0, "0", true},      {0, "1", false},     {0, "-1", false},
    };
    // reportEmpty concerns only an empty text or a lone "-", so every number must give the same
    // outcome with both values.
    for (const bool reportEmpty : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.tag << " '" << c.text << "' reportEmpty " << reportEmpty);
            testsupport::ScriptedBoxes boxes;
            // An answer is prepared only where a box is due; an accepted number must not raise
            // one.
            if (!c.valid)
                boxes.answer(platform::BoxAnswer::Ok);
            EXPECT_EQ(validate(c.tag, QString::fromLatin1(c.text), reportEmpty), c.valid);
            EXPECT_EQ(boxes.count(), c.valid ? 0u : 1u);
        }
    }
}

TEST_F(RangePrompt, TextsThatAreNoNumber)
{
    const struct
    {
        const char* text;
        bool quietUnlessReported; // fails without a box when reportEmpty is false
    } cases[] = {{"", true}, {"-", true}, {"abc", false}, {"3a", false}, {"--", false}};
    // Text that is no number fails before any bound is compared, so the outcome must be the same
    // for every tag.
    for (const int tag : {32, 999, 10052, -10005, 0}) {
        for (const bool reportEmpty : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(::testing::Message()
                             << tag << " '" << c.text << "' reportEmpty " << reportEmpty);
                // A "-" with reportEmpty false expects no box, and with true it expects one. "abc"
                // and "--" expect one either way, as neither is a lone minus sign.
                const bool boxExpected = reportEmpty || !c.quietUnlessReported;
                testsupport::ScriptedBoxes boxes;
                if (boxExpected)
                    boxes.answer(platform::BoxAnswer::Ok);
                // The result is false with or without a box; only the number of boxes tells the
                // quiet failure from the reported one.
                EXPECT_FALSE(validate(tag, QString::fromLatin1(c.text), reportEmpty));
                EXPECT_EQ(boxes.count(), boxExpected ? 1u : 0u);
            }
        }
    }
}

TEST_F(RangePrompt, MessageNamesTheRangeAndFocusReturnsWithTheTextSelected)
{
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok);
    // 17 lies above the maximum of 5, and reportEmpty is false to show that a real number is still
    // reported.
    EXPECT_FALSE(validate(-10005, QStringLiteral("17"), false));
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().kind, platform::BoxKind::Error);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::Ok);
    EXPECT_EQ(boxes.last().text, QStringLiteral("This value must be between -1 and 5."));
    // Asks the window for its focus child, which does not depend on the window being the active
    // one on the desktop.
    EXPECT_EQ(window.focusWidget(), edit);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("17"));
    EXPECT_EQ(edit->text(), QStringLiteral("17")); // nothing else changes
}

TEST_F(RangePrompt, QuietFailureAndAcceptedValueLeaveFocusAndSelectionAlone)
{
    testsupport::ScriptedBoxes boxes;
    // No answer is prepared, since neither call may raise a box: the first fails quietly and the
    // second succeeds.
    EXPECT_FALSE(validate(32, QStringLiteral("-"), false));
    EXPECT_TRUE(validate(32, QStringLiteral("12"), true));
    EXPECT_EQ(boxes.count(), 0u);
    // Both calls left the focus where validate() had put it, on the other button.
    EXPECT_EQ(window.focusWidget(), other);
    EXPECT_FALSE(edit->hasSelectedText());
}

TEST_F(RangePrompt, AnEditThatCannotTakeTheFocusStillGetsTheMessageAndSelection)
{
    // A disabled edit fails the prompt's focus check, while the message and the selection do not
    // depend on that check.
    edit->setEnabled(false);
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok);
    EXPECT_FALSE(validate(32, QStringLiteral("40"), true));
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_EQ(window.focusWidget(), other);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("40"));
}

TEST_F(RangePrompt, AnEditWithoutATagAllowsOnlyZero)
{
    // Declared after the window was shown and never shown itself, so the prompt does not try to
    // focus it. It is destroyed before the window, which then no longer has it as a child.
    QLineEdit untagged(&window);
    untagged.setText(QStringLiteral("0"));
    EXPECT_TRUE(ValidateEditRange(&untagged, true));
    // Without the property the tag reads as 0, which decodes to minimum 0 and maximum 0, so 1 is
    // already too large.
    untagged.setText(QStringLiteral("1"));
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok);
    EXPECT_FALSE(ValidateEditRange(&untagged, true));
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, QStringLiteral("This value must be between 0 and 0."));
}
