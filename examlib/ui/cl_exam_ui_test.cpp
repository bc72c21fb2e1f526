// Tests of the exam form layout: names, kinds, positions, items, menu, tab order and the small widgets.
#include "cl_exam_ui.h"

#include "ui_colours.h"
#include "zoom.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One exam form layout on a dialog, shown so that shortcuts and focus behave as on screen.
class ExamFormLayout : public ::testing::Test
{
protected:
    // Order matters here. setupUi() runs before show() so that the first layout already holds
    // every control, and the window is made active because Qt gives keyboard focus and window
    // shortcuts only to the active window. processEvents() lets the pending show, layout and
    // activation events run before a test reads geometry or focus.
    void SetUp() override
    {
        ui.setupUi(&form);
        form.show();
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        QApplication::processEvents();
    }

    // Searches all descendants of the form by objectName, so it also reaches controls nested in
    // pages, groups and panels. The result is null when no such name exists or when the object is
    // not a W; callers assert on it before they dereference it.
    template <typename W = QWidget> W* find(const char* name) const
    {
        return form.findChild<W*>(QString::fromLatin1(name));
    }

    // The form owns the controls and `ui` only points at them. Members are destroyed in reverse
    // order, so `ui` goes first and its pointers are not left dangling in a live fixture.
    QDialog form;
    ClExamFormUi ui;
};

// One expected control. `kind` is a class name for QObject::inherits(), so a subclass passes as
// well: a QLabel would satisfy "QFrame".
struct Placement
{
    const char* name;
    const char* kind;
    QRect geometry; // within the parent control
};

TEST_F(ExamFormLayout, ControlsHaveTheirNamesKindsAndPlaces)
{
    // Neighbouring rows fit together, so changing one usually means changing the next. The
    // restorative groups stack without a gap: 22 + 43 = 65, 65 + 43 = 108, and 108 + 43 = 151,
    // which is where ZeroChk starts in the next test. The pain columns leave 11 pixels: 86 + 96 =
    // 182, and the next column begins at 193.
    const std::vector<Placement> table{
        // header
        {"Bevel5", "QFrame", {0, 0, 625, 2}},
        {"ExamType", "QComboBox", {83, 5, 88, 21}}, // wider than designed (79)
        {"Panel3", "QFrame", {82, 32, 73, 15}},
        {"Panel4", "QFrame", {82, 48, 73, 15}},
        {"GroupBox3", "QGroupBox", {225, 2, 245, 64}}, // wider than designed (197)
        {"WellIndexGroup", "QGroupBox", {478, 2, 128, 64}},
        {"WellnessAboutBtn", "QToolButton", {4, 15, 37, 46}},
        {"ExamCompletedLb", "RotatedLabel", {0, 125, 13, 164}},
        {"IndexCompletedLb", "RotatedLabel", {609, 121, 13, 164}},
        {"ExamTabbedNotebook", "ExamNotebook", {16, 69, 594, 287}},
        {"Label11", "QLabel", {9, 364, 67, 20}},
        {"TxEditBtn", "QPushButton", {16, 392, 61, 26}},
        {"TxNotesMemo", "QPlainTextEdit", {80, 363, 529, 56}},
        // pages
        // the pain combos wider than designed (85), their columns moved right to keep the gaps
        {"MaxAntDen", "QComboBox", {86, 86, 96, 21}},
        {"ManPosMyo", "QComboBox", {420, 186, 96, 21}},
        {"MaxPosMuc", "QComboBox", {193, 135, 96, 21}},
        {"Panel1", "QFrame", {27, 32, 429, 169}},
        {"Panel7", "QFrame", {27, 204, 429, 37}},
        {"Panel8", "QFrame", {0, 0, 590, 25}},
        {"IntraGroupBox", "QGroupBox", {9, 25, 237, 233}},
        {"ExtraGroupBox", "QGroupBox", {271, 25, 237, 233}},
        {"TMDDiagnosis", "RadioGroup", {13, 32, 457, 66}},
        {"TMDSymptomsMemo", "QPlainTextEdit", {17, 126, 452, 120}},
        {"Panel6", "QFrame", {8, 27, 465, 155}},
        {"Panel5", "QFrame", {8, 185, 466, 67}},
        {"ClassifGrp", "RadioGroup", {7, 28, 81, 81}},
        {"OverbitePanel", "QFrame", {95, 11, 189, 160}},
        {"OverjetPanel", "QFrame", {287, 11, 189, 160}},
        {"PerceivedPanel", "QFrame", {95, 173, 381, 71}},
        // wider than designed (475), so that each caption keeps to two lines
        {"CariesGroup", "QGroupBox", {4, 22, 546, 43}},
        {"RestGroup", "QGroupBox", {4, 65, 546, 43}},
        {"OtherRestGroup", "QGroupBox", {4, 108, 546, 43}},
        {"PlaqueGroup", "QGroupBox", {7, 58, 109, 105}},
        {"BoneLossGroup", "QGroupBox", {119, 58, 237, 105}},
        {"MobilityGroup", "QGroupBox", {359, 27, 117, 136}},
        {"PocketDepthGroup", "QGroupBox", {7, 166, 242, 85}},
        {"OtherPerioGroup", "QGroupBox", {252, 166, 224, 85}},
    };
    for (const Placement& row : table) {
        SCOPED_TRACE(row.name);
        QWidget* widget = find(row.name);
        // A fatal check, because the following lines dereference the pointer. It ends the whole
        // test, so the rows after a missing control go unchecked in that run.
        ASSERT_NE(widget, nullptr);
        // The match is by the name in the meta-object, so RotatedLabel, RadioGroup and
        // ExamNotebook must each declare Q_OBJECT; without it the widget would report its base
        // class.
        EXPECT_TRUE(widget->inherits(row.kind)) << widget->metaObject()->className();
        EXPECT_EQ(widget->geometry(), row.geometry);
    }
}

// Covers controls for which only the top left corner is fixed. Comparing whole rectangles here
// would tie the test to a width or height that the layout does not promise.
TEST_F(ExamFormLayout, PlacesWithoutAGivenSizeKeepTheirCorner)
{
    const std::vector<std::pair<const char*, QPoint>> table{
        {"OverbiteSpin", {72, 6}},     {"ZeroChk", {175, 151}},       {"SpacingChk", {9, 204}},
        {"CrowdingChk", {9, 224}},     {"CrossbiteCombo", {11, 128}}, {"ArchLengthCombo", {10, 167}},
        {"Label66", {207, 5}},         {"FullPerioLabel", {98, 26}},  {"PremLossGroup", {4, 168}},
        {"MissTeethGroup", {244, 168}}};
    for (const auto& [name, corner] : table) {
        SCOPED_TRACE(name);
        ASSERT_NE(find(name), nullptr);
        EXPECT_EQ(find(name)->pos(), corner);
    }
    // The header captions end just left of the controls they name, whatever the font's width.
    for (QLabel* caption : {ui.Label10, ui.Label65, ui.Label89}) {
        SCOPED_TRACE(caption->objectName().toStdString());
        // QRect::right() is the last column inside the rectangle, x + width - 1. Ending at 79
        // leaves columns 80 to 82 free before ExamType at 83, and 80 to 81 before the date panels
        // at 82.
        EXPECT_EQ(caption->geometry().right(), 79);
        EXPECT_LT(caption->geometry().right(), ui.ExamType->x());
    }
}

TEST_F(ExamFormLayout, WindowGrowsAroundTheClientAreaWithTheInterfaceFont)
{
    EXPECT_EQ(ui.client->size(), QSize(625, 425));
    // Equal minimum and maximum sizes pin the client, so resizing the window can only move or
    // scroll it, never stretch it.
    EXPECT_EQ(ui.client->minimumSize(), ui.client->maximumSize());
    // mapTo() gives the client's origin in form coordinates, through the scroll area in between.
    // It must be directly under the menu bar with no frame or margin, or the first window size
    // checked next would be too small for the client.
    EXPECT_EQ(ui.client->mapTo(&form, QPoint(0, 0)), QPoint(0, ui.MainMenu1->height()));
    EXPECT_EQ(form.size(), QSize(625, 425 + ui.MainMenu1->height())) << "first shown as designed";
    EXPECT_NE(form.minimumSize(), form.maximumSize()) << "the window can be resized";
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    // value(0) yields an empty string when no family is set, so a missing font fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(form.font().families().value(0), QStringLiteral("Liberation Sans"));
    // The size is set in pixels, not points. A font sized in points reports a pixelSize() of -1,
    // and the text would then grow with the screen's resolution while the pixel positions stay
    // put.
    EXPECT_EQ(form.font().pixelSize(), 11);

    // A larger window centres the client; a smaller one scrolls it.
    form.resize(1000, 700);
    // Centring happens when the layout reacts to the resize, so the events must run before the
    // position is read.
    QApplication::processEvents();
    EXPECT_EQ(ui.client->size(), QSize(625, 425));
    // Half of the spare width is 187.5 pixels and the integer division here gives 187; the
    // tolerance of 1 accepts rounding either way.
    EXPECT_NEAR(ui.client->mapTo(&form, QPoint(0, 0)).x(), (1000 - 625) / 2, 1);
    // Smaller than the client in both directions (400 < 625, 300 < 425), so both scroll bars have
    // to appear.
    form.resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(ui.client->size(), QSize(625, 425));
    EXPECT_TRUE(ui.clientArea->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(ui.clientArea->verticalScrollBar()->isVisible());
    EXPECT_EQ(ui.clientArea->focusPolicy(), Qt::NoFocus) << "Tab never stops on the scrolling area";
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Clinical Record - Name [Provider] <end date> (NEW)"));
    // Header controls sit on the client area, not on the dialog.
    EXPECT_EQ(ui.ExamType->parentWidget(), ui.client);
    EXPECT_EQ(ui.ExamTabbedNotebook->parentWidget(), ui.client);
}

TEST_F(ExamFormLayout, PagesHaveTheirCaptionsAndConsideredBoxes)
{
    // The position in this table is the page index, and the same number is expected in each box's
    // "tag". Inserting or moving a page therefore means renumbering the tags along with it.
    const std::vector<std::pair<QString, QCheckBox*>> pages{
        {"Pain", ui.PainChk},       {"Oral Path", ui.OrlPathChk}, {"Habits", ui.HabitsChk},
        {"TMD", ui.TMDChk},         {"Cosmetic", ui.CosmeticChk}, {"Occl.", ui.OcclusionChk},
        {"Restor.", ui.RestrtvChk}, {"Perio", ui.PerioChk}};
    ASSERT_EQ(ui.ExamTabbedNotebook->count(), 8);
    for (int page = 0; page < 8; ++page) {
        SCOPED_TRACE(page);
        const auto& [caption, box] = pages[page];
        EXPECT_EQ(ui.ExamTabbedNotebook->tabText(page), caption);
        ASSERT_NE(box, nullptr);
        QWidget* pageWidget = ui.ExamTabbedNotebook->widget(page);
        EXPECT_TRUE(pageWidget->isAncestorOf(box));
        // The position is taken relative to the page, not the direct parent, so it holds even if
        // the box is nested deeper. mapTo() requires the page to be an ancestor, which the line
        // above checks.
        EXPECT_EQ(box->mapTo(pageWidget, QPoint(0, 0)), QPoint(13, 7));
        EXPECT_EQ(box->text(), QStringLiteral("Considered"));
        EXPECT_EQ(box->property("tag").toInt(), page);
        EXPECT_FALSE(box->isChecked());
    }
    // The tabs have a fixed size at 100 %. ExamFormZoom scales the same 74 x 18 for its own
    // expectation, so both tests change together.
    EXPECT_EQ(ui.ExamTabbedNotebook->tabBar()->tabRect(0).size(), QSize(74, 18));
}

TEST_F(ExamFormLayout, CombosCarryTheirItemsAndTakeNoTyping)
{
    // The comparison is exact, including the space at the end of "Low Acute ". Trimming it in the
    // layout fails this test.
    const QStringList pain{"(none)", "Low Acute ", "Low Chronic", "High Acute", "High Chronic"};
    const QStringList level{"(none)", "Good", "Fair", "Poor"};
    const QStringList treatability{"Not Present", "Treatable by Dentist", "Treatable by Physician",
                                   "Not Treatable"};
    const QStringList site{"(none)", "Anterior", "Posterior"};
    const QStringList status{"Unknown", "Present", "Not Present"};
    // Each entry pairs the combos that share a list with that list. A new combo belongs in the row
    // with its items, or in a new row when its wording differs by even one entry.
    const std::vector<std::pair<std::vector<QComboBox*>, QStringList>> table{
        {{ui.ExamType}, {"Initial", "Recall", "Emergency", "Other"}},
        {{ui.MaxAntDen, ui.MaxPosDen, ui.ManAntDen, ui.ManPosDen, ui.MaxAntMuc, ui.MaxPosMuc, ui.ManAntMuc,
          ui.ManPosMuc, ui.MaxAntMyo, ui.MaxPosMyo, ui.ManAntMyo, ui.ManPosMyo},
         pain},
        {{ui.OPDevlMrbd, ui.OPSystMrbd, ui.OPSurfMrbd, ui.OPDeepMrbd, ui.MalFuncPat, ui.MalFuncPro,
          ui.MalAestPat, ui.MalAestPro},
         level},
        {{ui.MaxAStains, ui.MaxPStains, ui.ManAStains, ui.ManPStains}, {"(none)", "Low", "Med", "High"}},
        {{ui.SofTisAber, ui.SkeltlAber}, treatability},
        {{ui.CrossbiteCombo, ui.ArchLengthCombo}, site},
        {{ui.PlaqueStatus, ui.PckDepth4Status}, status},
        {{ui.BLosMaxRQd, ui.BLosMaxLQd, ui.BLosManRQd, ui.BLosManLQd},
         {"(none)", "Mild", "Moderate", "Severe"}},
    };
    for (const auto& [combos, items] : table) {
        for (QComboBox* combo : combos) {
            // Checked before the trace below, which already dereferences the combo for its name.
            ASSERT_NE(combo, nullptr);
            SCOPED_TRACE(combo->objectName().toStdString());
            // The texts are collected first and compared as one list, so a failure shows the whole
            // content and also catches missing, extra or reordered items.
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
            EXPECT_EQ(shown, items);
            EXPECT_FALSE(combo->isEditable());
            // Index 0 means the first entry is chosen from the start: "Initial" for the exam type,
            // "Unknown" for the two status combos. An index of -1 would show an empty box.
            EXPECT_EQ(combo->currentIndex(), 0);
        }
    }
    // Equal to the number of pain items, so the list opens in full without a scroll bar.
    EXPECT_EQ(ui.MaxAntDen->maxVisibleItems(), 5);
}

TEST_F(ExamFormLayout, RadioGroupsOfTheTmdAndOcclusionPages)
{
    EXPECT_EQ(ui.TMDDiagnosis->title(), QStringLiteral("Diagnosis"));
    ASSERT_EQ(ui.TMDDiagnosis->count(), 4);
    // The third text differs from the treatability combos of the cosmetic page: "Specialist" here,
    // "Physician" there. The two lists look alike but cannot be shared.
    const QStringList tmd{"Not Present", "Treatable by Dentist", "Treatable by Specialist", "Not Treatable"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ui.TMDDiagnosis->button(i)->text(), tmd[i]);
    // Two columns, filled top to bottom.
    EXPECT_EQ(ui.TMDDiagnosis->button(0)->x(), ui.TMDDiagnosis->button(1)->x());
    // Four items in two columns make two rows, so item 0 is above item 1, and item 2 starts the
    // second column on the same row as item 0. Filling row by row would put item 1 beside item 0
    // and fail the first comparison.
    EXPECT_EQ(ui.TMDDiagnosis->button(2)->x(), ui.TMDDiagnosis->button(3)->x());
    EXPECT_GT(ui.TMDDiagnosis->button(2)->x(), ui.TMDDiagnosis->button(0)->x());
    EXPECT_EQ(ui.TMDDiagnosis->button(0)->y(), ui.TMDDiagnosis->button(2)->y());

    EXPECT_EQ(ui.ClassifGrp->title(), QStringLiteral("Classification"));
    ASSERT_EQ(ui.ClassifGrp->count(), 3);
    EXPECT_EQ(ui.ClassifGrp->button(2)->text(), QStringLiteral("III"));
    EXPECT_LT(ui.ClassifGrp->button(0)->y(), ui.ClassifGrp->button(1)->y());
    // Neither group starts with a choice; -1 stands for no button checked and is distinct from
    // index 0, the first item.
    EXPECT_EQ(ui.TMDDiagnosis->itemIndex(), -1);
    EXPECT_EQ(ui.ClassifGrp->itemIndex(), -1);
}

// One habit row. `name` is only the prefix of the four objectNames, `caption` is the text of the
// CM button, which labels the whole row, and `group` is the box that must contain the row.
struct HabitRowCase
{
    const char* name;
    const char* caption;
    const char* group;
};

TEST_F(ExamFormLayout, HabitRowsAreFoundByNameAndExclusiveWithinTheirRow)
{
    // The order is part of the test: rows of one group must be adjacent and run from top to
    // bottom, because the loop compares each row with the one before it.
    const std::vector<HabitRowCase> rows{
        {"ClenchTeeth", "Grind/Clench Teeth", "IntraGroupBox"},
        {"BiteCheek", "Bite Cheek", "IntraGroupBox"},
        {"TongueThrust", "Tongue Thrust", "IntraGroupBox"},
        {"MouthBreather", "Mouth Breather", "IntraGroupBox"},
        {"BulemiaAnorexia", "Bulemia/Anorexia", "IntraGroupBox"},
        {"IntramuralOther", "Other", "IntraGroupBox"},
        {"Cigar", "Cigar/Cigarette", "ExtraGroupBox"},
        {"Pipe", "Pipe", "ExtraGroupBox"},
        {"BiteNails", "Bite Nails", "ExtraGroupBox"},
        {"SmklessTobacco", "Smokeless Tobacco", "ExtraGroupBox"},
        {"ThumbFinger", "Thumb/Finger", "ExtraGroupBox"},
        {"ToothpickStim", "Toothpick/Stimulator", "ExtraGroupBox"},
        {"ChewGum", "Chewing Gum", "ExtraGroupBox"},
        {"ExtramuralOther", "Other", "ExtraGroupBox"},
    };
    // Takes a QString, since the names are put together at run time, whereas find() takes a plain
    // C string.
    const auto byName = [this](const QString& name) {
        return form.findChild<QWidget*>(name, Qt::FindChildrenRecursively);
    };
    int previousRowTop = -1;
    QString previousGroup;
    for (const HabitRowCase& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        // qobject_cast gives null for a missing object and for one of another class, so the single
        // assertion below covers both. For the first row the names are ClenchTeethNoCM,
        // ClenchTeethPforCM, ClenchTeethCM and ClenchTeethNote.
        auto* none = qobject_cast<QRadioButton*>(byName(name + "NoCM"));
        auto* potential = qobject_cast<QRadioButton*>(byName(name + "PforCM"));
        auto* manifested = qobject_cast<QRadioButton*>(byName(name + "CM"));
        auto* note = qobject_cast<QLineEdit*>(byName(name + "Note"));
        ASSERT_TRUE(none && potential && manifested && note);
        EXPECT_EQ(manifested->text(), QString::fromLatin1(row.caption));
        EXPECT_TRUE(none->text().isEmpty());
        EXPECT_EQ(fontColor(none), kClBlack);
        // The three buttons stand 16 pixels apart, at 4, 20 and 36. The first two carry no
        // caption, which is what lets them sit so close.
        EXPECT_EQ(none->x(), 4);
        EXPECT_EQ(potential->x(), 20);
        EXPECT_EQ(manifested->x(), 36);
        EXPECT_EQ(note->x(), 160);
        EXPECT_EQ(note->width(), 69);
        // By default Qt makes radio buttons with the same parent exclude one another. One panel
        // for each row is therefore what keeps the rows independent; if the buttons sat directly
        // on the group box, the whole box would allow a single choice.
        QWidget* panel = none->parentWidget();
        EXPECT_EQ(potential->parentWidget(), panel);
        EXPECT_EQ(manifested->parentWidget(), panel);
        EXPECT_EQ(panel->height(), 24);
        EXPECT_TRUE(find(row.group)->isAncestorOf(panel));

        // Rows stack downwards in record order inside their group.
        if (previousGroup == row.group) {
            EXPECT_EQ(panel->y(), previousRowTop + 24);
        }
        previousGroup = row.group;
        previousRowTop = panel->y();

        // The first click gives the second something to displace. Clicking only the last button
        // would pass even if the row were not exclusive.
        potential->click();
        manifested->click();
        EXPECT_TRUE(manifested->isChecked());
        EXPECT_FALSE(potential->isChecked());
    }
    // A choice in one row leaves the other rows alone.
    EXPECT_TRUE(ui.ClenchTeethCM->isChecked());
    EXPECT_TRUE(ui.ExtramuralOtherCM->isChecked());
    ui.BiteCheekNoCM->click();
    EXPECT_TRUE(ui.ClenchTeethCM->isChecked());
}

TEST_F(ExamFormLayout, CosmeticBoxesAreNamedByColumnAndRow)
{
    // Names are built as column + row, for example "MaxA" + "Morph" = MaxAMorph. Columns are
    // listed from left to right and rows from top to bottom, the order that the position checks
    // rely on.
    const QStringList columns{"MaxA", "MaxP", "ManA", "ManP"};
    const QStringList rows{"Morph", "Malign", "Diast", "MTeeth", "FTeeth", "Unrest"};
    // One entry for each row name, 15 pixels apart: 19 + 5 x 15 = 94. A new row needs an entry in
    // both lists, since they are read with the same index.
    const QList<int> rowTops{19, 34, 49, 64, 79, 94};
    for (int r = 0; r < rows.size(); ++r) {
        // Restarted for each row, so only boxes within a row are compared. Any x from 0 upwards
        // passes for the first column.
        int previousX = -1;
        for (const QString& column : columns) {
            const QString name = column + rows[r];
            SCOPED_TRACE(name.toStdString());
            auto* box = form.findChild<QCheckBox*>(name);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->parentWidget(), ui.Panel6);
            EXPECT_TRUE(box->text().isEmpty());
            EXPECT_EQ(box->width(), 16);
            EXPECT_EQ(box->y(), rowTops[r]);
            EXPECT_GT(box->x(), previousX);
            previousX = box->x();
            // Missing teeth are enabled only by the page rules.
            EXPECT_EQ(box->isEnabled(), rows[r] != "MTeeth");
        }
    }
    for (QLineEdit* edit : {ui.SofTisAberLoc, ui.SkeltlAberLoc}) {
        EXPECT_EQ(edit->maxLength(), 20);
        EXPECT_EQ(edit->width(), 144);
    }
}

TEST_F(ExamFormLayout, ShownCountsAreDisabledGreyAndZero)
{
    // All 25 count edits of the page: nine in the caries and restoration groups, eight for
    // premature loss and eight for missing teeth.
    const std::vector<QLineEdit*> restorative{
        ui.SurfCaries,  ui.DDCCaries,  ui.SurfRCARst, ui.TotFracRst, ui.FractINRst,
        ui.RstOPMrgInt, ui.Periapcles, ui.OpenCntact, ui.NonFuncRst, ui.MaxAntPLT1,
        ui.MaxPstPLT1,  ui.MaxAntPGT1, ui.MaxPstPGT1, ui.ManAntPLT1, ui.ManPstPLT1,
        ui.ManAntPGT1,  ui.ManPstPGT1, ui.MaxAntMLT1, ui.MaxPstMLT1, ui.MaxAntMGT1,
        ui.MaxPstMGT1,  ui.ManAntMLT1, ui.ManPstMLT1, ui.ManAntMGT1, ui.ManPstMGT1};
    for (QLineEdit* edit : restorative) {
        ASSERT_NE(edit, nullptr);
        SCOPED_TRACE(edit->objectName().toStdString());
        EXPECT_EQ(edit->text(), QStringLiteral("0"));
        EXPECT_FALSE(edit->isEnabled());
        // The grey is the widget's own font colour, not merely the look of a disabled edit. Code
        // that enables one of these fields has to set its colour as well, or the text stays grey.
        EXPECT_EQ(fontColor(edit), clGrayText());
    }
    // One edit is sampled from each of these groups. A wrong parent would also shift the edit,
    // since its position is relative to the group.
    EXPECT_EQ(ui.SurfCaries->parentWidget(), ui.CariesGroup);
    EXPECT_EQ(ui.MaxAntPGT1->parentWidget(), ui.PremLossGroup);
    EXPECT_EQ(ui.ManPstMLT1->parentWidget(), ui.MissTeethGroup);
    // Premature loss and missing teeth: maxillary row above mandibular, columns left to right.
    EXPECT_LT(ui.MaxAntPLT1->y(), ui.ManAntPLT1->y());
    EXPECT_LT(ui.MaxAntPLT1->x(), ui.MaxPstPLT1->x());
    EXPECT_LT(ui.MaxPstPLT1->x(), ui.MaxAntPGT1->x());
    EXPECT_LT(ui.MaxAntPGT1->x(), ui.MaxPstPGT1->x());
    EXPECT_EQ(fontColor(ui.ZeroChk), kClPurple);
    EXPECT_EQ(fontColor(ui.CariesGroup), kClPurple);
    EXPECT_EQ(fontColor(ui.PremLossGroup), kClNavy);

    for (QLineEdit* edit : {ui.OPUnerupt, ui.OPUnerup3M}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        EXPECT_EQ(edit->text(), QStringLiteral("0"));
        EXPECT_FALSE(edit->isEnabled());
        // NoFocus keeps the field out of the Tab order and stops a click from focusing it, even
        // after it has been enabled.
        EXPECT_EQ(edit->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(edit->width(), 29);
    }
    // The two fields differ in this one state: OPUnerup3M would still refuse typing after being
    // enabled, because it is read-only too.
    EXPECT_FALSE(ui.OPUnerupt->isReadOnly());
    EXPECT_TRUE(ui.OPUnerup3M->isReadOnly());
}

TEST_F(ExamFormLayout, PerioCountsCarryTheirRangeTagsAndLengths)
{
    // The maximum length equals the number of digits in the tag: 2 for 32, 3 for 999. Two
    // characters still admit 99, so the length alone does not hold an entry to 32; the form's
    // rules need the tag for that.
    const std::vector<std::tuple<QLineEdit*, QGroupBox*, int, int>> table{
        {ui.TotalBleed, ui.OtherPerioGroup, 32, 2}, {ui.PcktDepth, ui.PocketDepthGroup, 999, 3},
        {ui.TotLosGva, ui.OtherPerioGroup, 32, 2},  {ui.TotC1Mblty, ui.MobilityGroup, 32, 2},
        {ui.TotC2Mblty, ui.MobilityGroup, 32, 2},   {ui.TotC3Mblty, ui.MobilityGroup, 32, 2},
        {ui.TotC4Mblty, ui.MobilityGroup, 32, 2}};
    for (const auto& [edit, group, tag, length] : table) {
        ASSERT_NE(edit, nullptr);
        SCOPED_TRACE(edit->objectName().toStdString());
        EXPECT_EQ(edit->parentWidget(), group);
        EXPECT_EQ(edit->property("tag").toInt(), tag);
        EXPECT_EQ(edit->maxLength(), length);
        EXPECT_EQ(edit->text(), QStringLiteral("0"));
        // In contrast to the restorative counts, these can be edited from the start.
        EXPECT_TRUE(edit->isEnabled());
    }
    EXPECT_EQ(ui.PcktDepth->width(), 25);
    // Plaque boxes: captions left of the box, upper row UR, UL, lower row LR, LL.
    const std::vector<std::pair<QCheckBox*, QString>> plaque{
        {ui.PlqMaxRQd, "UR"}, {ui.PlqMaxLQd, "UL"}, {ui.PlqManRQd, "LR"}, {ui.PlqManLQd, "LL"}};
    for (const auto& [box, caption] : plaque) {
        EXPECT_EQ(box->text(), caption);
        // Right-to-left direction is how Qt puts a check box's caption on the left of its
        // indicator. Setting it back would swap the two, although the text stays the same.
        EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);
        EXPECT_EQ(box->parentWidget(), ui.PlaqueGroup);
    }
    EXPECT_EQ(ui.PlqMaxRQd->y(), ui.PlqMaxLQd->y());
    EXPECT_LT(ui.PlqMaxRQd->x(), ui.PlqMaxLQd->x());
    EXPECT_LT(ui.PlqMaxRQd->y(), ui.PlqManRQd->y());
    EXPECT_EQ(ui.BLosMaxRQd->y(), ui.BLosMaxLQd->y());
    EXPECT_LT(ui.BLosMaxRQd->y(), ui.BLosManLQd->y());
}

TEST_F(ExamFormLayout, HeaderStatesAndColours)
{
    EXPECT_EQ(fontColor(ui.StartDateLb), kClMaroon);
    EXPECT_EQ(fontColor(ui.EndDateLb), kClMaroon);
    // A placeholder with the width of a real date. It is not a valid date, so it must be replaced
    // before anything parses the label.
    EXPECT_EQ(ui.StartDateLb->text(), QStringLiteral("00/00/0000"));
    EXPECT_EQ(ui.StartDateLb->parentWidget(), ui.Panel3);
    EXPECT_EQ(ui.EndDateLb->parentWidget(), ui.Panel4);
    // alignment() is a set of flags, so the bit is tested on its own and the vertical alignment
    // may be anything.
    EXPECT_TRUE(ui.StartDateLb->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(fontColor(ui.PatMedAlert), kClRed);
    EXPECT_TRUE(ui.PatMedAlert->isReadOnly());
    EXPECT_EQ(ui.PatMedAlert->size(), QSize(234, 47)); // larger than designed (186 x 44)
    EXPECT_EQ(ui.PatMedAlert->parentWidget(), ui.GroupBox3);
    EXPECT_TRUE(ui.TxNotesMemo->isReadOnly());
    // With the bar always present, the width left for text does not change when the notes grow, so
    // lines do not wrap anew.
    EXPECT_EQ(ui.TxNotesMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(ui.TMDSymptomsMemo->isReadOnly());
    EXPECT_EQ(ui.CalculateIndex->text(), QStringLiteral("Calculate"));
    EXPECT_EQ(ui.CalculateIndex->size(), QSize(80, 24));
    EXPECT_EQ(ui.ViewIndex->text(), QStringLiteral("View"));
    EXPECT_EQ(ui.ViewIndex->size(), QSize(80, 23));
    EXPECT_EQ(ui.WellnessAboutBtn->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The button style puts the text under an icon, so a resource that failed to load would leave
    // a gap above the text. This catches it.
    EXPECT_FALSE(ui.WellnessAboutBtn->icon().isNull());
    EXPECT_EQ(ui.TxEditBtn->text(), QStringLiteral("Edit ->"));
    EXPECT_EQ(ui.Label11->text(), QStringLiteral("Clinical Notes"));
    EXPECT_EQ(ui.GroupBox3->title(), QStringLiteral("Medical Alerts"));
    EXPECT_EQ(ui.WellIndexGroup->title(), QStringLiteral("Zevara Zazadoru Zaduv"));
    EXPECT_EQ(ui.Label66->text(), QStringLiteral("SUMMARY"));
    EXPECT_EQ(fontColor(ui.Label66), kClBlack);
}

TEST_F(ExamFormLayout, HeaderTabOrder)
{
    // The order differs from the reading order on screen: the notes memo and its button at the
    // bottom come right after the exam type, and the notebook is last.
    const std::vector<QWidget*> expected{ui.ExamType,         ui.TxNotesMemo,       ui.TxEditBtn,
                                         ui.WellnessAboutBtn, ui.CalculateIndex,    ui.ViewIndex,
                                         ui.PatMedAlert,      ui.ExamTabbedNotebook};
    std::vector<QWidget*> seen;
    QWidget* widget = ui.ExamType;
    // The focus chain is a ring through the window's widgets, including labels, panels and page
    // controls. Only the listed ones are collected and the rest are skipped, so controls in
    // between do not disturb the result. The loop ends after a full round or once all are found;
    // it tests at the end because it starts on the widget that also closes the ring.
    do {
        if (std::find(expected.begin(), expected.end(), widget) != expected.end())
            seen.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != ui.ExamType && seen.size() < expected.size());
    EXPECT_EQ(seen, expected);
}

TEST_F(ExamFormLayout, TabInAMemoMovesToTheNextControl)
{
    // The first memo is on page 3, and a widget on a hidden page cannot take the focus.
    // TxNotesMemo is in the header and can be reached whatever page is shown.
    ui.ExamTabbedNotebook->setCurrentIndex(3);
    for (QPlainTextEdit* memo : {ui.TMDSymptomsMemo, ui.TxNotesMemo}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        memo->setFocus(Qt::OtherFocusReason);
        // Without this the last check would pass for the wrong reason: a memo that never got the
        // focus is also not the focus widget afterwards.
        ASSERT_EQ(QApplication::focusWidget(), memo);
        // The event carries the tab character as its text, as a real key press does. A plain text
        // edit inserts that character unless it is told that Tab changes the focus.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QApplication::sendEvent(memo, &tab);
        EXPECT_FALSE(memo->toPlainText().contains(QLatin1Char('\t')));
        EXPECT_NE(QApplication::focusWidget(), memo);
    }
}

TEST_F(ExamFormLayout, SpinEditorsAndTheirPictures)
{
    for (QSpinBox* spin : {ui.OverbiteSpin, ui.OverjetSpin}) {
        SCOPED_TRACE(spin->objectName().toStdString());
        EXPECT_EQ(spin->value(), 0);
        // The working range must reach at least 20 either way, while the design limits are both 0
        // and survive only as the two properties below. Applying them as a real range of 0 to 0
        // would lock the spin box at 0.
        EXPECT_LE(spin->minimum(), -20);
        EXPECT_GE(spin->maximum(), 20);
        // A missing property returns an invalid QVariant, which is not equal to QVariant(0), so
        // this also proves that the property was set.
        EXPECT_EQ(spin->property("designMinimum"), QVariant(0));
        EXPECT_EQ(spin->property("designMaximum"), QVariant(0));
        EXPECT_EQ(spin->size(), QSize(44, 22));
    }
    // The page rules move pictures against shared design positions.
    EXPECT_EQ(ui.ImageOverbiteLeft->y(), ui.ImageOverbiteRight->y());
    EXPECT_EQ(ui.ImageOverjetTop->x(), ui.ImageOverjetBottom->x());
    EXPECT_TRUE(ui.OverbitePanel->isAncestorOf(ui.ImageOverbiteTop));
    EXPECT_TRUE(ui.OverjetPanel->isAncestorOf(ui.ImageOverjetBottom));
    for (QLabel* picture : {ui.ImageOverbiteTop, ui.ImageOverbiteBot, ui.ImageOverbiteLeft,
                            ui.ImageOverbiteRight, ui.ImageOverjetTop, ui.ImageOverjetBottom}) {
        SCOPED_TRACE(picture->objectName().toStdString());
        const QPixmap pixmap = picture->pixmap();
        ASSERT_FALSE(pixmap.isNull());
        const QImage image = pixmap.toImage();
        // The corner pixel stands for the background. An opaque one would cover the neighbouring
        // picture when the two are moved over each other.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // transparent background
        // The label is exactly as large as its picture, so moving the label moves the drawing by
        // the same amount with no margin or clipping.
        EXPECT_EQ(picture->size(), pixmap.size());
        // Room to move by 10 pixels each way inside the inner panel.
        const QRect room = picture->parentWidget()->contentsRect();
        EXPECT_TRUE(room.contains(picture->geometry().adjusted(-10, -10, 10, 10)));
    }
}

// One expected menu command. `item` is a pointer to a member of ClExamFormUi, so the table names
// the field itself and works with any instance; an empty `shortcut` means the command has none.
struct MenuItemCase
{
    QAction* ClExamFormUi::*item;
    const char* name;
    const char* caption;
    QKeySequence shortcut;
};

TEST_F(ExamFormLayout, MenuItemsCaptionsAndShortcuts)
{
    using Ui = ClExamFormUi;
    // Captions are compared raw, with their ampersands: a single & marks the letter for keyboard
    // access and && shows as one ampersand. ZoomInMItem is left out because it has two shortcuts,
    // and shortcut() returns just the first; it is checked further down.
    const std::vector<MenuItemCase> items{
        {&Ui::NewExam1, "NewExam1", "&All New Exam...", {}},
        {&Ui::NewPrevMItem, "NewPrevMItem", "&New Exam w/ Previous Data...", {}},
        {&Ui::LoadExam1, "LoadExam1", "&Open Existing Exam...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {&Ui::SaveExamMItem, "SaveExamMItem", "&Save Exam", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {&Ui::DeleteMItem, "DeleteMItem", "&Delete Exam...", {}},
        {&Ui::VeiwEditNotesMItem, "VeiwEditNotesMItem", "&View/Edit Clinical Notes...", {}},
        {&Ui::PrintExamRecMItem, "PrintExamRecMItem", "&Print Exam Info...",
         QKeySequence(Qt::CTRL | Qt::Key_P)},
        {&Ui::SetupPrinterMItem, "SetupPrinterMItem", "Se&tup Printer...", {}},
        {&Ui::Exit1, "Exit1", "E&xit", {}},
        {&Ui::ChangeTodayMItem, "ChangeTodayMItem", "&Change Exam Date to Today && Refresh...", {}},
        {&Ui::RefreshMItem, "RefreshMItem", "&Refresh", {}},
        {&Ui::ProviderMItem, "ProviderMItem", "&Provider", {}},
        {&Ui::StartupNewMItem, "StartupNewMItem", "Startup - &All New Exam", {}},
        {&Ui::StartupNewPrevMItem, "StartupNewPrevMItem", "Startup - &New Exam w/ Previous Data", {}},
        {&Ui::ADACodesMItem, "ADACodesMItem", "&Pellara Conditions && ADA Codes...", {}},
        {&Ui::ZoomOutMItem, "ZoomOutMItem", "Zoom &Out", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {&Ui::Contents1, "Contents1", "&Contents...", {}},
        {&Ui::ClAboutMItem, "ClAboutMItem", "&About Clinical Record...", {}},
    };
    for (const MenuItemCase& row : items) {
        SCOPED_TRACE(row.name);
        // Applies the member pointer to this fixture's `ui`. The objectName check below then ties
        // the field to the name it is looked up by.
        QAction* action = ui.*row.item;
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->objectName(), QString::fromLatin1(row.name));
        EXPECT_EQ(action->text(), QString::fromLatin1(row.caption));
        EXPECT_EQ(action->shortcut(), row.shortcut);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(action->isVisible());
        EXPECT_FALSE(action->isSeparator());
    }
    EXPECT_EQ(ui.ChangeTodayMItem->statusTip(),
              QStringLiteral("Change Exam (end) Date to Today and Refresh Exam Info"));

    // The bar: File, Refresh, the never-shown Prescriptions, the Provider command, Options, Help.
    const QList<QAction*> bar = ui.MainMenu1->actions();
    ASSERT_EQ(bar.size(), 6);
    const std::vector<std::pair<QString, bool>> top{{"&File", true},           {"&Refresh", true},
                                                    {"P&rescriptions", false}, {"&Provider", true},
                                                    {"&Options", true},        {"&Help", true}};
    for (int i = 0; i < bar.size(); ++i) {
        EXPECT_EQ(bar[i]->text(), top[i].first);
        EXPECT_EQ(bar[i]->isVisible(), top[i].second) << top[i].first.toStdString();
    }
    EXPECT_EQ(bar[0]->menu(), ui.File1);
    EXPECT_EQ(bar[2]->menu(), ui.PerscriptionsMItem);
    EXPECT_TRUE(ui.PerscriptionsMItem->actions().isEmpty());
    // The entry on the bar is the command itself and has no menu, so choosing it triggers the
    // action at once instead of opening a list.
    EXPECT_EQ(bar[3], ui.ProviderMItem);
    EXPECT_EQ(ui.ProviderMItem->menu(), nullptr);

    // Separators in their places.
    EXPECT_EQ(ui.File1->actions(),
              (QList<QAction*>{ui.NewExam1, ui.NewPrevMItem, ui.LoadExam1, ui.SaveExamMItem, ui.N3,
                               ui.DeleteMItem, ui.N2, ui.VeiwEditNotesMItem, ui.PrintExamRecMItem,
                               ui.SetupPrinterMItem, ui.N4, ui.Exit1}));
    // A submenu appears in its parent's list as its menuAction(), hence that call for the zoom
    // menu and not the menu pointer.
    EXPECT_EQ(ui.Options1->actions(), (QList<QAction*>{ui.StartupNewMItem, ui.StartupNewPrevMItem, ui.N5,
                                                       ui.ADACodesMItem, ui.N6, ui.ZoomMItem->menuAction()}));
    EXPECT_EQ(ui.Help1->actions(), (QList<QAction*>{ui.Contents1, ui.N1, ui.ClAboutMItem}));
    for (QAction* separator : {ui.N1, ui.N2, ui.N3, ui.N4, ui.N5, ui.N6, ui.N7})
        EXPECT_TRUE(separator->isSeparator()) << separator->objectName().toStdString();

    // Options > Zoom: in, out, then one exclusive item per level; 100 % checked, on Ctrl+0.
    EXPECT_EQ(ui.ZoomMItem->title(), QStringLiteral("&Zoom"));
    EXPECT_EQ(ui.ZoomMItem->objectName(), QStringLiteral("ZoomMItem"));
    EXPECT_EQ(ui.ZoomInMItem->text(), QStringLiteral("Zoom &In"));
    // Both keys are needed because on many keyboards plus is Shift and equals: without the second
    // sequence the user would have to hold Shift as well. The order counts, as Qt shows the first
    // one in the menu.
    EXPECT_EQ(ui.ZoomInMItem->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Plus),
                                                                QKeySequence(Qt::CTRL | Qt::Key_Equal)}));
    const QList<QAction*> zoom = ui.ZoomMItem->actions();
    // The 3 are the two zoom commands and the separator; one item for each level follows.
    ASSERT_EQ(zoom.size(), 3 + ui.ZoomLevelMItems.size());
    EXPECT_EQ(zoom.mid(0, 3), (QList<QAction*>{ui.ZoomInMItem, ui.ZoomOutMItem, ui.N7}));
    EXPECT_EQ(zoom.mid(3), ui.ZoomLevelMItems);
    QList<int> levels;
    for (QAction* level : ui.ZoomLevelMItems) {
        levels << level->data().toInt();
        // The number in the caption comes from the same data that the item carries, so the text
        // cannot drift from the level. For 100 the caption is "&100 %".
        EXPECT_EQ(level->text(), QStringLiteral("&%1 %").arg(level->data().toInt()));
        EXPECT_TRUE(level->isCheckable());
        EXPECT_EQ(level->isChecked(), level->data().toInt() == 100);
    }
    // Compared as a list, so the menu must offer exactly the supported levels in the same order.
    // The first of them has to be 100, since the front item holds Ctrl+0 and starts checked.
    EXPECT_EQ(levels, platform::zoomLevels());
    EXPECT_EQ(ui.ZoomLevelMItems.front()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    // Triggering another level only moves the check mark here, as the layout connects no signals;
    // the zoom itself stays as it is. The index needs at least three levels.
    ui.ZoomLevelMItems[2]->trigger();
    EXPECT_FALSE(ui.ZoomLevelMItems.front()->isChecked()) << "exclusive";
}

TEST_F(ExamFormLayout, StartupOptionsAreExclusiveWithAllNewChecked)
{
    EXPECT_TRUE(ui.StartupNewMItem->isCheckable());
    EXPECT_TRUE(ui.StartupNewPrevMItem->isCheckable());
    EXPECT_TRUE(ui.StartupNewMItem->isChecked());
    EXPECT_FALSE(ui.StartupNewPrevMItem->isChecked());
    // trigger() acts like a user's choice: it checks this item, and the exclusive group unchecks
    // the other. Separate checkable items would end with both checked.
    ui.StartupNewPrevMItem->trigger();
    EXPECT_TRUE(ui.StartupNewPrevMItem->isChecked());
    EXPECT_FALSE(ui.StartupNewMItem->isChecked());
}

TEST_F(ExamFormLayout, OpenSaveAndPrintShortcutsReachTheirItemsFromEveryPage)
{
    // A precondition: Qt looks up window shortcuts in the active window only, so without
    // activation all counters would stay at 0 and hide the real cause.
    ASSERT_EQ(QApplication::activeWindow(), &form);
    int open = 0;
    int save = 0;
    int print = 0;
    // The counters are locals captured by reference and the connections last as long as the
    // actions, so nothing may trigger these commands after the test body has returned.
    QObject::connect(ui.LoadExam1, &QAction::triggered, [&open] { ++open; });
    QObject::connect(ui.SaveExamMItem, &QAction::triggered, [&save] { ++save; });
    QObject::connect(ui.PrintExamRecMItem, &QAction::triggered, [&print] { ++print; });
    // A control with the focus on each page receives the keys first.
    const std::vector<QWidget*> focused{ui.MaxAntDen,       ui.OPDevlmpnt,    ui.ClenchTeethNote,
                                        ui.TMDSymptomsMemo, ui.SofTisAberLoc, ui.OverbiteSpin,
                                        ui.ZeroChk,         ui.TotalBleed};
    for (int page = 0; page < 8; ++page) {
        SCOPED_TRACE(page);
        // The page is switched first, because a control on a hidden page cannot take the focus.
        ui.ExamTabbedNotebook->setCurrentIndex(page);
        focused[page]->setFocus();
        for (Qt::Key key : {Qt::Key_O, Qt::Key_S, Qt::Key_P}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
            QApplication::sendEvent(focused[page], &press);
        }
        // The counters are not reset, so page 3 expects 4 of each. A key that is swallowed or
        // fires twice shifts all later pages as well; the first failing page is the one to look
        // at.
        EXPECT_EQ(open, page + 1);
        EXPECT_EQ(save, page + 1);
        EXPECT_EQ(print, page + 1);
    }
}

// ---- ExamNotebook ------------------------------------------------------------------------------------

class NotebookGuard : public ::testing::Test
{
public:
    // These members are public because the lambdas in the UserChange table reach them through a
    // NotebookGuard reference. A test class derived from the fixture may not use protected members
    // through a reference to its base.
    void SetUp() override
    {
        for (const char* caption : {"One", "Two", "Three", "Four"})
            notebook.addTab(new QWidget, QString::fromLatin1(caption));
        notebook.resize(400, 200);
        // The guard records each question as (from, to) and answers with `allow`, so a test can
        // see both whether it was asked and what happens after either answer.
        notebook.setChangeGuard([this](int from, int to) {
            asked.emplace_back(from, to);
            return allow;
        });
        // Shown before any input is sent, because clickTab() and wheel() take their positions from
        // the laid out tab bar.
        notebook.show();
        QApplication::processEvents();
    }

    // Sends a press and a release to the centre of the tab, delivered at once, so the outcome can
    // be checked right after the call. The index must be that of an existing tab, since tabRect()
    // is empty otherwise.
    void clickTab(int index)
    {
        QTabBar* bar = notebook.tabBar();
        const QPointF at = bar->tabRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        // The button argument names the one that caused the event and the buttons argument the
        // state afterwards: left is still held for the press, none for the release.
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
    }

    // Sends only the press, which is what page changes react to; no release follows.
    void key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
    }

    // `delta` is the vertical angle in eighths of a degree, so 120 is one notch of an ordinary
    // wheel. Positive turns towards the previous page and negative towards the next.
    void wheel(int delta)
    {
        QTabBar* bar = notebook.tabBar();
        const QPointF at = bar->tabRect(0).center();
        QWheelEvent event(at, bar->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &event);
    }

    // Four pages, indices 0 to 3, under the recording guard.
    ExamNotebook notebook;
    // The answer the guard gives; tests set it before acting.
    bool allow = true;
    // Every question put to the guard, oldest first. Tests clear it or expect it empty, so a
    // superfluous question is noticed as well as a missing one.
    std::vector<std::pair<int, int>> asked;
};

// One way for the user to change the page: begin on `start`, perform `act`, and expect a request
// for `target`. The action receives the fixture as an argument, so the table holds no reference to
// a particular test object.
struct UserChange
{
    const char* what;
    int start;
    std::function<void(NotebookGuard&)> act;
    int target;
};

TEST_F(NotebookGuard, EveryUserChangeAsksTheGuardFirst)
{
    // With four pages, Ctrl+Tab from page 3 wraps to 0 and Ctrl+Shift+Tab from 0 wraps to 3. The
    // arrow keys go to the tab bar, which has the focus when they are used, but Ctrl+Tab goes to
    // the notebook.
    const std::vector<UserChange> changes{
        {"click", 0, [](NotebookGuard& t) { t.clickTab(2); }, 2},
        {"right arrow on the tab bar", 1, [](NotebookGuard& t) { t.key(t.notebook.tabBar(), Qt::Key_Right); },
         2},
        {"left arrow on the tab bar", 1, [](NotebookGuard& t) { t.key(t.notebook.tabBar(), Qt::Key_Left); },
         0},
        {"Ctrl+Tab", 1, [](NotebookGuard& t) { t.key(&t.notebook, Qt::Key_Tab, Qt::ControlModifier); }, 2},
        {"Ctrl+Tab wraps round", 3,
         [](NotebookGuard& t) { t.key(&t.notebook, Qt::Key_Tab, Qt::ControlModifier); }, 0},
        {"Ctrl+Shift+Tab", 0,
         [](NotebookGuard& t) {
             // Qt reports Tab with Shift held as Key_Backtab; sending Key_Tab with the Shift
             // modifier would not match what a keyboard delivers.
             t.key(&t.notebook, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
         },
         3},
        {"wheel down", 1, [](NotebookGuard& t) { t.wheel(-120); }, 2},
        {"wheel up", 1, [](NotebookGuard& t) { t.wheel(120); }, 0},
    };
    for (const UserChange& change : changes) {
        // Each change runs twice from the same start, first refused and then allowed, so a page
        // that moves before the answer is known fails the refused run.
        for (const bool allowed : {false, true}) {
            SCOPED_TRACE(std::string(change.what) + (allowed ? " allowed" : " refused"));
            // Setting the page from code does not ask the guard, as the next test shows, so it
            // serves to go back to the start. Clearing the record afterwards leaves only what the
            // action causes.
            notebook.setCurrentIndex(change.start);
            asked.clear();
            allow = allowed;
            change.act(*this);
            // Exactly one question for each action: two would prompt the user twice, none would
            // skip the check. It is fatal because asked[0] is read next.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], std::make_pair(change.start, change.target));
            EXPECT_EQ(notebook.currentIndex(), allowed ? change.target : change.start);
        }
    }
}

TEST_F(NotebookGuard, ProgrammaticChangesAndNonChangesDoNotAsk)
{
    // Refusal is set on purpose: page 3 is reached all the same, which proves that
    // setCurrentIndex() does not consult the guard.
    allow = false;
    notebook.setCurrentIndex(3);
    EXPECT_EQ(notebook.currentIndex(), 3);
    clickTab(3);                           // the page already shown
    key(notebook.tabBar(), Qt::Key_Right); // no page past the last
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(notebook.currentIndex(), 3);

    notebook.setTabEnabled(2, false);
    // Page 2 is disabled and page 7 does not exist. Both requests fail before the guard is asked,
    // so it never has to deal with a page that cannot be shown.
    EXPECT_FALSE(notebook.requestPage(2));
    EXPECT_FALSE(notebook.requestPage(7));
    EXPECT_TRUE(asked.empty());
    // The arrow skips the disabled page and asks for the next one.
    key(notebook.tabBar(), Qt::Key_Left);
    ASSERT_EQ(asked.size(), 1u);
    // From page 3 the arrow passes over 2 and asks for 1. The answer is still a refusal, so page 3
    // stays current.
    EXPECT_EQ(asked[0], std::make_pair(3, 1));

    // An empty function removes the guard. The request then succeeds although `allow` is still
    // false, so having no guard means every valid change is permitted.
    notebook.setChangeGuard({});
    EXPECT_TRUE(notebook.requestPage(0));
    EXPECT_EQ(notebook.currentIndex(), 0);
}

TEST_F(ExamFormLayout, NotebookTabsTakeTheirOwnTextColours)
{
    QTabBar* bar = ui.ExamTabbedNotebook->tabBar();
    // The colour belongs to one tab, so the neighbouring tab must not change with it.
    bar->setTabTextColor(6, kClGreen);
    EXPECT_EQ(bar->tabTextColor(6), kClGreen);
    EXPECT_NE(bar->tabTextColor(5), kClGreen);
}

// ---- RadioGroup --------------------------------------------------------------------------------------

TEST(RadioGroupTest, ItemIndexFollowsClicksAndSetting)
{
    RadioGroup group(QStringLiteral("Pick"), {"a", "b", "c"}, 1, nullptr);
    group.resize(100, 90);
    QList<int> emitted;
    QObject::connect(&group, &RadioGroup::itemIndexChanged, [&emitted](int index) { emitted << index; });
    EXPECT_EQ(group.count(), 3);
    EXPECT_EQ(group.itemIndex(), -1);
    // An index outside 0 to count() - 1 returns null and does not wrap or clamp, unlike
    // setItemIndex() further down.
    EXPECT_EQ(group.button(3), nullptr);
    EXPECT_EQ(group.button(-1), nullptr);

    group.setItemIndex(1);
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_TRUE(group.button(1)->isChecked());
    group.setItemIndex(1); // unchanged: no signal
    group.button(2)->click();
    EXPECT_EQ(group.itemIndex(), 2);
    EXPECT_FALSE(group.button(1)->isChecked());
    group.button(2)->click(); // already checked: stays, no signal
    EXPECT_TRUE(group.button(2)->isChecked());
    // Qt ignores setChecked(false) on the checked button of an exclusive group, so going back to
    // no choice takes more than unchecking it. That is why each button is examined below, and why
    // a click is tried once more at the end.
    group.setItemIndex(-1);
    EXPECT_EQ(group.itemIndex(), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(group.button(i)->isChecked());
    group.setItemIndex(9); // past the end: the last item
    EXPECT_EQ(group.itemIndex(), 2);
    group.setItemIndex(-5); // below -1: none
    EXPECT_EQ(group.itemIndex(), -1);

    // One signal for each real change, whether from a click or from code: set 1, click 2, clear to
    // -1, 9 clamped to 2, and -5 taken as -1. The repeated set and the repeated click add nothing.
    EXPECT_EQ(emitted, (QList<int>{1, 2, -1, 2, -1}));

    // After clearing, a click checks again.
    group.button(0)->click();
    EXPECT_EQ(group.itemIndex(), 0);
}

// ---- RotatedLabel ------------------------------------------------------------------------------------

TEST(RotatedLabelTest, DrawsItsTextUpwardsInItsColour)
{
    RotatedLabel label;
    EXPECT_TRUE(label.font().bold());
    // The size of the two completion labels on the form: too narrow for the text to lie across, so
    // it has to run along the height.
    label.setGeometry(0, 0, 13, 164);
    label.setText(QStringLiteral("\u2013\u2013\u2013\u2013 Exam Completed \u2013\u2013\u2013\u2013"));
    label.setTextColor(kClRed);
    EXPECT_EQ(label.textColor(), kClRed);
    EXPECT_EQ(label.text(),
              QStringLiteral("\u2013\u2013\u2013\u2013 Exam Completed \u2013\u2013\u2013\u2013"));

    // grab() renders the widget into a pixmap, so the label need not be shown. The checks below
    // treat image pixels as label coordinates.
    const QImage image = label.grab().toImage();
    // Grows into the bounding box of all pixels that have exactly the text colour. Blended pixels
    // at the edges of letters differ from it and are left out, so the box can be slightly smaller
    // than the text.
    QRect inked;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == kClRed)
                inked |= QRect(x, y, 1, 1);
    // Must come first: the size and centre of an empty rectangle mean nothing.
    ASSERT_FALSE(inked.isEmpty());
    // Text turned a quarter: it runs along the height, centred.
    EXPECT_GT(inked.height(), 3 * inked.width());
    // 82 is half of the height of 164. The tolerance of 6 allows for font metrics and for the edge
    // pixels that were not counted.
    EXPECT_NEAR(inked.center().y(), 82, 6);
}

// ---- Colours -----------------------------------------------------------------------------------------

TEST(UiColoursTest, FontColourStaysThroughDisablingAndCoversEveryTextRole)
{
    EXPECT_EQ(kClMaroon, QColor(128, 0, 0));
    EXPECT_EQ(kClNavy, QColor(0, 0, 128));
    EXPECT_EQ(kClPurple, QColor(128, 0, 128));
    // Teal, green and red a shade darker than the pure colours, to read on the light greys.
    EXPECT_EQ(kClTeal, QColor(0, 110, 110));
    EXPECT_EQ(kClGreen, QColor(0, 110, 0));
    EXPECT_EQ(kClRed, QColor(200, 0, 0));
    // Read from the application's palette, unlike the fixed colours above, so it follows the theme
    // in use.
    EXPECT_EQ(clWindowText(), QApplication::palette().color(QPalette::WindowText));
    EXPECT_NE(clGrayText(), clWindowText());

    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    auto* label = new QLabel(&parent);
    auto* button = new QPushButton(&parent);
    // The list type is spelled out because the three pointers have different types and no common
    // one would be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{edit, label, button}) {
        SCOPED_TRACE(widget->metaObject()->className());
        setFontColor(widget, kClTeal);
        EXPECT_EQ(fontColor(widget), kClTeal);
        widget->setEnabled(false);
        // Looks at the Disabled group under the role this widget draws its text with. Setting only
        // the active colour, or one fixed role for all kinds of widget, would let the text change
        // when the control is disabled.
        EXPECT_EQ(widget->palette().color(QPalette::Disabled, widget->foregroundRole()), kClTeal);
        widget->setEnabled(true);
        EXPECT_EQ(fontColor(widget), kClTeal);
    }
    setFontColor(nullptr, kClRed); // ignored
    // A null widget gives an invalid colour, not black, so a caller can tell that there was
    // nothing to ask.
    EXPECT_FALSE(fontColor(nullptr).isValid());
}

} // namespace

namespace {

// The layout following the zoom, shown.
class ExamFormZoom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui.setupUi(&form);
        // Applied to the finished layout while it is still at 100 %, so the places the controls
        // have now are the designed ones.
        platform::zoomWindow(&form);
        form.show();
    }
    // The percentage is set without naming a window, so it outlives this fixture's form.
    // TearDown() runs even when an assertion has ended the test early, so later tests still
    // measure at 100 %.
    void TearDown() override { platform::setZoomPercent(100); }

    QDialog form;
    ClExamFormUi ui;
};

// The layout at every zoom: the client and every control scaled from its designed place, the fonts with
// them; 100 % is the layout as designed.
TEST_F(ExamFormZoom, EveryControlScalesTogetherAndComesBack)
{
    // Copied before the first zoom. Every level is compared with these same rectangles, so
    // rounding at one level must not be carried into the next.
    const QRect designed = ui.MaxAntDen->geometry();
    const QRect pictureDesigned = ui.ImageOverbiteTop->geometry();
    for (int level : platform::zoomLevels()) {
        SCOPED_TRACE(level);
        platform::setZoomPercent(level);
        QApplication::processEvents();
        const qreal f = level / 100.0;
        // Each side is rounded on its own: at 150 % the client would be 937.5 by 637.5, hence 938
        // by 638.
        EXPECT_EQ(ui.client->size(), QSize(qRound(625 * f), qRound(425 * f)));
        EXPECT_EQ(ui.MaxAntDen->geometry(), platform::zoomedRect(designed, f));
        EXPECT_EQ(ui.ImageOverbiteTop->geometry(), platform::zoomedRect(pictureDesigned, f));
        // The size is taken independent of the device pixel ratio, since a pixmap drawn for a
        // dense screen holds more pixels than the label it fills.
        EXPECT_EQ(ui.ImageOverbiteTop->pixmap().deviceIndependentSize().toSize(),
                  platform::zoomedRect(pictureDesigned, f).size());
        // The font size is cut off, not rounded: at 125 %, 11 x 1.25 = 13.75 gives 13, so text
        // does not outgrow its scaled control. The 0.01 keeps a product that lands just below a
        // whole number from losing a pixel.
        EXPECT_EQ(form.font().pixelSize(), static_cast<int>(11 * f + 0.01));
        EXPECT_EQ(ui.ExamTabbedNotebook->tabBar()->tabRect(0).size(), QSize(qRound(74 * f), qRound(18 * f)));
        EXPECT_EQ(ui.File1->font().pixelSize(), form.font().pixelSize()) << "the menus too";
    }
    // Returning to 100 % must give the exact original rectangle. Scaling from the current size
    // instead of the designed one would drift by a pixel or more after several levels.
    platform::setZoomPercent(100);
    EXPECT_EQ(ui.client->size(), QSize(625, 425));
    EXPECT_EQ(ui.MaxAntDen->geometry(), designed);
}

// The medical alert: the field's 100 characters show whole in the memo, and its tool tip is the text.
TEST_F(ExamFormZoom, TheWholeMedicalAlertShows)
{
    const QString alert =
        QStringLiteral("Penicillin and latex allergy; anticoagulants (warfarin) since 2019; "
                       "type 2 diabetes; hip replacement");
    // The test is about a full field, so anyone rewording the text must keep it at exactly 100
    // characters; a shorter one would prove less.
    ASSERT_EQ(alert.size(), 100);
    ui.PatMedAlert->setPlainText(alert);
    // Setting the text is enough to update the tool tip; no further call is made here.
    EXPECT_EQ(ui.PatMedAlert->toolTip(), alert);
    for (int level : platform::zoomLevels()) {
        SCOPED_TRACE(level);
        platform::setZoomPercent(level);
        QApplication::processEvents();
        // A scroll bar's maximum is 0 when the whole text fits. It is checked at every level
        // because font and memo round differently, so a text that fits at 100 % could still wrap
        // onto a further line at another.
        EXPECT_LE(ui.PatMedAlert->verticalScrollBar()->maximum(), 0) << "nothing to scroll to";
    }
    platform::setZoomPercent(100);
    // Clearing the memo must clear the tool tip too, or the previous patient's alert would still
    // appear over an empty field.
    ui.PatMedAlert->setPlainText(QString());
    EXPECT_TRUE(ui.PatMedAlert->toolTip().isEmpty());
}

} // namespace
