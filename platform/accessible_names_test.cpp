// Accessible names from the captions around controls laid out by position.
#include "accessible_names.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QLabel* label(QWidget* parent, const QString& text, const QRect& box)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(box);
    return l;
}

template <typename W> W* control(QWidget* parent, const char* name, const QRect& box)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(box);
    return w;
}

struct NameCase
{
    const char* object;
    const char* name;
};

void expectNames(const QWidget& root, std::initializer_list<NameCase> cases)
{
    for (const NameCase& c : cases) {
        const auto* w = root.findChild<QWidget*>(QString::fromLatin1(c.object));
        EXPECT_EQ(w ? w->accessibleName().toStdString() : "(no such control)", c.name) << c.object;
    }
}

} // namespace

TEST(AccessibleNames, GridOfCombosTakesTheRowCaptionAndTheColumnHeadings)
{
    QWidget page;
    page.resize(500, 200);
    label(&page, QStringLiteral("Maxillary"), QRect(100, 10, 200, 16));
    label(&page, QStringLiteral("Mandibular"), QRect(300, 10, 200, 16));
    label(&page, QStringLiteral("Anterior"), QRect(100, 30, 100, 16));
    label(&page, QStringLiteral("Posterior"), QRect(200, 30, 100, 16));
    label(&page, QStringLiteral("Anterior"), QRect(300, 30, 100, 16));
    label(&page, QStringLiteral("&Virede Pain:"), QRect(10, 63, 85, 16));
    label(&page, QStringLiteral("Mucosal\nPain"), QRect(10, 93, 85, 16));
    // Qt makes its own interface for a combo box as soon as it is asked for one.
    ASSERT_NE(QAccessible::queryAccessibleInterface(control<QComboBox>(&page, "a", QRect(100, 60, 95, 21))),
              nullptr);
    control<QComboBox>(&page, "b", QRect(200, 60, 95, 21));
    control<QComboBox>(&page, "c", QRect(300, 60, 95, 21));
    control<QComboBox>(&page, "d", QRect(100, 90, 95, 21));
    platform::nameInputControls(&page);

    // A named combo box speaks its name, and its current item as its value.
    auto* a = page.findChild<QComboBox*>(QStringLiteral("a"));
    a->addItems({QStringLiteral("(none)"), QStringLiteral("Low")});
    a->setCurrentIndex(1);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(a);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::ComboBox);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Virede Pain, Maxillary Anterior"));
    EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("Low"));

    expectNames(page, {
                          {"a", "Virede Pain, Maxillary Anterior"},
                          {"b", "Virede Pain, Maxillary Posterior"},
                          {"c", "Virede Pain, Mandibular Anterior"},
                          {"d", "Mucosal Pain, Maxillary Anterior"},
                      });
}

TEST(AccessibleNames, OwnTextBuddyCaptionOnTheRightGroupTitleAndNumbering)
{
    QWidget page;
    page.resize(600, 340);
    // Own text; a buddy beats a nearer caption.
    control<QCheckBox>(&page, "own", QRect(10, 10, 120, 17))->setText(QStringLiteral("&Considered"));
    QLabel* buddy = label(&page, QStringLiteral("Date of exam:"), QRect(300, 200, 80, 16));
    label(&page, QStringLiteral("Nearby"), QRect(10, 40, 60, 16));
    auto* dated = control<QLineEdit>(&page, "dated", QRect(80, 40, 60, 21));
    buddy->setBuddy(dated);
    // A radio button without text takes the caption of its row on the right and its column heading.
    label(&page, QStringLiteral("None"), QRect(10, 62, 30, 16));
    auto* row = control<QWidget>(&page, "row", QRect(10, 80, 300, 24));
    control<QRadioButton>(row, "none", QRect(4, 4, 16, 17));
    control<QRadioButton>(row, "manifested", QRect(36, 4, 120, 17))->setText(QStringLiteral("Pipe"));
    // Two groups with the same captions inside: the group title tells them apart.
    for (const auto& [name, title, x] :
         {std::tuple{"upper", "Upper Arch", 10}, std::tuple{"lower", "Lower Arch", 300}}) {
        auto* group = control<QGroupBox>(&page, name, QRect(x, 120, 280, 60));
        group->setTitle(QString::fromLatin1(title));
        label(group, QStringLiteral("Count"), QRect(10, 24, 50, 16));
        control<QSpinBox>(group,
                          QString::fromLatin1(name).append(QStringLiteral("Count")).toLatin1().constData(),
                          QRect(70, 20, 50, 22));
    }
    // Two controls with nothing to tell them apart: numbered.
    label(&page, QStringLiteral("Note"), QRect(10, 240, 40, 16));
    control<QLineEdit>(&page, "note1", QRect(60, 238, 60, 21));
    control<QLineEdit>(&page, "note2", QRect(60, 238, 60, 21));
    // A row of "count, caption" pairs: each count takes the caption after it.
    control<QLineEdit>(&page, "first", QRect(60, 270, 20, 20));
    label(&page, QStringLiteral("Surfaces with Caries"), QRect(84, 266, 120, 28));
    control<QLineEdit>(&page, "second", QRect(210, 270, 20, 20));
    label(&page, QStringLiteral("Deep Caries"), QRect(234, 266, 120, 28));
    // A unit in parentheses after a spin box is not its caption.
    label(&page, QStringLiteral("Overbite"), QRect(330, 304, 40, 16));
    control<QSpinBox>(&page, "overbite", QRect(390, 300, 44, 22));
    label(&page, QStringLiteral("(mm)"), QRect(438, 304, 30, 16));
    // A name set by hand stays.
    control<QLineEdit>(&page, "kept", QRect(400, 10, 60, 21))
        ->setAccessibleName(QStringLiteral("Hand named"));
    platform::nameInputControls(&page);

    expectNames(page, {
                          {"own", "Considered"},
                          {"dated", "Date of exam"},
                          {"none", "Pipe, None"},
                          {"manifested", "Pipe"},
                          {"upperCount", "Count, Upper Arch"},
                          {"lowerCount", "Count, Lower Arch"},
                          {"note1", "Note, 1"},
                          {"note2", "Note, 2"},
                          {"kept", "Hand named"},
                          {"first", "Surfaces with Caries"},
                          {"second", "Deep Caries"},
                          {"overbite", "Overbite"},
                      });
}

// A caption's mnemonic marks go, a doubled "&&" is one "&", and trailing colons and spaces go; the same
// on every form built in one process (captions of several forms, one after the other).
TEST(AccessibleNames, CaptionsLoseMnemonicMarksAndKeepDoubledAmpersands)
{
    const NameCase cases[] = {
        {"plain", "No marks"},       {"mnemonic", "Considered"}, {"doubled", "Salt & Pepper"},
        {"both", "Salt & Pepper 2"}, {"tripled", "a&b"},         {"trailing", "Date"},
    };
    const char* texts[] = {"No marks",           "&Considered", "Salt && Pepper",
                           "&Salt && &Pepper 2", "a&&&b",       "&Date: "};
    for (int form = 0; form < 2; ++form) {
        QWidget page;
        page.resize(300, 200);
        for (int i = 0; i < int(std::size(cases)); ++i)
            control<QCheckBox>(&page, cases[i].object, QRect(10, 10 + 25 * i, 200, 17))
                ->setText(QString::fromLatin1(texts[i]));
        platform::nameInputControls(&page);
        for (const NameCase& c : cases)
            expectNames(page, {c});
    }
}

TEST(AccessibleNames, InputControlsAreTheThingsOneTypesIntoOrChooses)
{
    QWidget page;
    auto* combo = control<QComboBox>(&page, "combo", QRect(0, 0, 80, 21));
    combo->setEditable(true); // its line edit is part of it
    control<QSpinBox>(&page, "spin", QRect(0, 30, 80, 21));
    control<QLineEdit>(&page, "edit", QRect(0, 60, 80, 21));
    label(&page, QStringLiteral("Caption"), QRect(100, 0, 80, 16));
    control<QWidget>(&page, "plain", QRect(0, 90, 80, 21));
    QStringList names;
    for (QWidget* w : platform::inputControls(&page))
        names << w->objectName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("combo"), QStringLiteral("spin"), QStringLiteral("edit")}));
}
