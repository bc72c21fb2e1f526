// Builds the exam form's header, its eight notebook pages and its main menu.
#include "cl_exam_ui.h"

#include "accessible_names.h"
#include "tooth_pictures.h"
#include "ui_colours.h"
#include "ui_look.h"
#include "zoom.h"

#include <QActionGroup>
#include <QIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

using Ui = ClExamFormUi;

// Positions and sizes here are whole pixels of the form at 100 percent zoom, measured from the top
// left corner of the direct parent, not of the form. The client is 625 by 425; a control moved to
// another panel or group needs its coordinates recalculated against that parent's corner.
constexpr int kClientWidth = 625;
constexpr int kClientHeight = 425;
// Shared control heights keep rows lined up: text edits and combo boxes are both 21 high and a
// check box 17, so a check box placed 2 pixels lower than a combo sits on the same middle line.
constexpr int kEditHeight = 21;
constexpr int kComboHeight = 21;
constexpr int kCheckHeight = 17;
// The width of a notebook page inside the notebook's frame.
constexpr int kPageWidth = 590;

// The right edge of the header's right-aligned captions, just left of the controls they name.
constexpr int kHeaderCaptionRight = 79;
// Wider than the design's 79 so that "Emergency" shows whole beside the drop-down arrow.
constexpr int kExamTypeWidth = 88;

// Four en dashes, put before and after the text of both side banners in buildHeader, so that the
// two ends match.
const QString kDash4 = QStringLiteral("\u2013\u2013\u2013\u2013");

// An item's position is its index in the twelve combos of the Pain page, and a newly filled combo
// shows index 0, here "(none)". Inserting or reordering entries shifts the index behind every
// later choice.
const QStringList kPainItems{QStringLiteral("(none)"), QStringLiteral("Low Acute "),
                             QStringLiteral("Low Chronic"), QStringLiteral("High Acute"),
                             QStringLiteral("High Chronic")};
const QStringList kLevelItems{QStringLiteral("(none)"), QStringLiteral("Good"), QStringLiteral("Fair"),
                              QStringLiteral("Poor")};
const QStringList kStainItems{QStringLiteral("(none)"), QStringLiteral("Low"), QStringLiteral("Med"),
                              QStringLiteral("High")};
// Unlike most of the lists here, this one has no "(none)": both aberration combos start at "Not
// Present", which is index 0.
const QStringList kAberrationItems{QStringLiteral("Not Present"), QStringLiteral("Treatable by Dentist"),
                                   QStringLiteral("Treatable by Physician"), QStringLiteral("Not Treatable")};
const QStringList kSiteItems{QStringLiteral("(none)"), QStringLiteral("Anterior"),
                             QStringLiteral("Posterior")};
// Shared by the plaque status and the pocket depth status on the Perio page; both start at index
// 0, "Unknown", which differs from the explicit "Not Present" at index 2.
const QStringList kStatusItems{QStringLiteral("Unknown"), QStringLiteral("Present"),
                               QStringLiteral("Not Present")};
const QStringList kBoneLossItems{QStringLiteral("(none)"), QStringLiteral("Mild"), QStringLiteral("Moderate"),
                                 QStringLiteral("Severe")};

// Sets the object name and hands back the same pointer with its concrete type, so that creating,
// naming and assigning to a typed Ui member fit in one expression. The name is read as Latin-1.
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The label takes the size its text needs in the font it has at this moment. The parent must
// therefore already have its final font, and a caller that changes the font or text later has to
// call adjustSize again, as makeSummaryHeading does.
QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->adjustSize();
    label->move(x, y);
    return label;
}

// A caption whose right edge stays at `right` however wide the font draws it.
QLabel* makeRightLabel(QWidget* parent, const QString& text, int right, int y)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->adjustSize();
    // The right edge is inclusive, hence the + 1: with `right` 79 and a label 50 wide, x becomes
    // 30 and the label covers pixels 30 to 79. The width must be known first, so adjustSize comes
    // before this line.
    label->move(right - label->width() + 1, y);
    return label;
}

// A caption in a fixed box, word-wrapped when it does not fit on one line.
QLabel* makeBoxLabel(QWidget* parent, const QString& text, const QRect& box,
                     Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* label = new QLabel(text, parent);
    // Wrapping is on by default here because the box, not the text, fixes the size. Text that
    // needs more lines than the box holds is cut off; callers with a caption meant for one line
    // switch wrapping off afterwards.
    label->setWordWrap(true);
    label->setAlignment(alignment);
    label->setGeometry(box);
    return label;
}

QLabel* makeColouredLabel(QWidget* parent, const QString& text, int x, int y, const QColor& colour)
{
    QLabel* label = makeLabel(parent, text, x, y);
    setFontColor(label, colour);
    return label;
}

// A width of 0 means "as wide as the style needs for box and caption", taken from the size hint in
// the current font. Check boxes without a caption, in the grids, pass 16 so that just the box
// itself takes up room.
QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& text, int x, int y, int width = 0)
{
    auto* box = named(new QCheckBox(text, parent), name);
    box->setGeometry(x, y, width > 0 ? width : box->sizeHint().width(), kCheckHeight);
    return box;
}

// A check box with its caption on the left of the box.
QCheckBox* makeLeftTextCheck(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    QCheckBox* box = makeCheck(parent, name, text, x, y);
    // Right-to-left layout mirrors the control inside its rectangle: the box goes to the right end
    // and the caption to its left. The rectangle stays where makeCheck put it, so x is still the
    // left edge of the whole control.
    box->setLayoutDirection(Qt::RightToLeft);
    return box;
}

// Adding items to an empty combo selects the first one, so a new combo shows item 0 and not a
// blank. The lists are written with that in mind: their first entry is the neutral or default
// answer.
QComboBox* makeCombo(QWidget* parent, const char* name, const QStringList& items, const QRect& box)
{
    auto* combo = named(new QComboBox(parent), name);
    combo->addItems(items);
    combo->setGeometry(box);
    return combo;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QRect& box)
{
    auto* edit = named(new QLineEdit(parent), name);
    edit->setGeometry(box);
    return edit;
}

// A count that the form only shows: disabled, grey, "0".
QLineEdit* makeShownCount(QWidget* parent, const char* name, const QRect& box)
{
    QLineEdit* edit = makeEdit(parent, name, box);
    edit->setText(QStringLiteral("0"));
    // Disabling shuts out the user but not the program: setText still works, so the count can be
    // filled in while the edit stays locked.
    edit->setEnabled(false);
    setFontColor(edit, clGrayText());
    return edit;
}

// An editable perio count whose range the form decodes from its tag.
QLineEdit* makePerioCount(QWidget* parent, const char* name, int x, int y, int tag, int maxLength)
{
    QLineEdit* edit = makeEdit(parent, name, QRect(x, y, 25, kEditHeight));
    edit->setText(QStringLiteral("0"));
    edit->setMaxLength(maxLength);
    // "tag" is a dynamic property, not one that QLineEdit declares, so it is found by this exact
    // string; a misspelt name on the reading side gives an invalid value instead of an error.
    edit->setProperty("tag", tag);
    return edit;
}

QPlainTextEdit* makeMemo(QWidget* parent, const char* name, const QRect& box)
{
    auto* memo = named(new QPlainTextEdit(parent), name);
    memo->setGeometry(box);
    // The vertical bar is shown even for short text, so the width left for wrapping does not
    // change when the text grows. The horizontal one can stay off because lines wrap at the
    // widget's width.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control, as in every other field of the form; it is never typed.
    memo->setTabChangesFocus(true);
    return memo;
}

// Tells makePanel which way the one-pixel frame is shaded; Raised is the default.
enum class Edge { Raised, Lowered };

// A null name marks a panel that is just decoration or is handed out through a pointer; it gets no
// object name. Children are placed from the panel's outer corner, so position 0 lies on the frame
// line and content has to start at 1 or more.
QFrame* makePanel(QWidget* parent, const char* name, const QRect& box, Edge edge = Edge::Raised)
{
    auto* panel = new QFrame(parent);
    if (name)
        panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | (edge == Edge::Raised ? QFrame::Raised : QFrame::Sunken));
    panel->setLineWidth(1);
    panel->setGeometry(box);
    return panel;
}

// The shape must suit the box: HLine for a wide, 2-pixel-high box and VLine for a tall,
// 2-pixel-wide one. The line gets no object name here; buildHeader names the one it keeps.
QFrame* makeBevelLine(QWidget* parent, const QRect& box, QFrame::Shape shape)
{
    auto* line = new QFrame(parent);
    line->setFrameStyle(shape | QFrame::Sunken);
    line->setGeometry(box);
    return line;
}

// Children of the group are placed from its outer corner, title included, so the first row inside
// must start below the title; the callers in this form begin at about 13 to 16 pixels.
QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title, const QRect& box)
{
    auto* group = named(new QGroupBox(title, parent), name);
    group->setGeometry(box);
    return group;
}

// A narrower face of the same font for the few captions that the design fits tightly: where the form's
// own font is missing, the fallback draws wider.
template <typename W> W* condensed(W* widget)
{
    QFont font = widget->font();
    font.setStretch(QFont::Condensed);
    widget->setFont(font);
    return widget;
}

QFont sizedFont(const QFont& base, int pixelSize, bool bold)
{
    QFont font = base;
    // The size is set in pixels, like the rest of the layout, and replaces any point size the base
    // font had. At 96 dots per inch 16 pixels make 12 points (16 * 72 / 96).
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A 12-point "SUMMARY" heading.
QLabel* makeSummaryHeading(QWidget* parent, int x, int y)
{
    QLabel* heading = makeLabel(parent, QStringLiteral("SUMMARY"), x, y);
    heading->setFont(sizedFont(parent->font(), 16, false));
    // makeLabel has already sized the label for the normal font. Without this second adjustSize
    // the larger heading would be cut off at the old width and height.
    heading->adjustSize();
    return heading;
}

// The check box at the top left of each of the eight pages. `page` becomes its tag and must equal
// the page's index in the notebook, 0 for Pain to 7 for Perio, so a reordering of the pages has to
// change these numbers too.
QCheckBox* makeConsidered(QWidget* parent, const char* name, int page)
{
    QCheckBox* box = makeCheck(parent, name, QStringLiteral("Considered"), 13, 7);
    box->setProperty("tag", page);
    box->setAccessibleDescription(QStringLiteral("Checked when this page of the exam has been considered"));
    return box;
}

QLabel* makePicture(QWidget* parent, const char* name, const QPixmap& pixmap, int x, int y)
{
    auto* picture = named(new QLabel(parent), name);
    picture->setPixmap(pixmap);
    picture->setAlignment(Qt::AlignCenter);
    picture->setAttribute(Qt::WA_TranslucentBackground);
    // The label is exactly as large as its picture, which is drawn unscaled. Callers can therefore
    // place a picture by its edges, using the pixmap's own height, as the occlusion page does.
    picture->setGeometry(QRect(QPoint(x, y), pixmap.size()));
    return picture;
}

// Negative values are allowed, so a measurement can go either way from 0. The range is set before
// the value because a spin box clamps what it is given to the range it has at that moment.
QSpinBox* makeMillimetreSpin(QWidget* parent, const char* name, int x, int y)
{
    auto* spin = named(new QSpinBox(parent), name);
    // The design's bounds are 0 and 0, "no bounds"; the wide range stands in for that and the design
    // bounds stay readable for the page check.
    spin->setRange(-99, 99);
    spin->setValue(0);
    spin->setProperty("designMinimum", 0);
    spin->setProperty("designMaximum", 0);
    spin->setGeometry(x, y, 44, 22);
    return spin;
}

// ---- Header --------------------------------------------------------------------------------------------

QLabel* makeDatePanel(QWidget* parent, QFrame*& panel, const char* panelName, const char* labelName, int y)
{
    panel = makePanel(parent, panelName, QRect(82, y, 73, 15), Edge::Lowered);
    auto* date = named(new QLabel(QStringLiteral("00/00/0000"), panel), labelName);
    date->setAlignment(Qt::AlignCenter);
    // Inset by one pixel on each side so that the sunken edge stays visible: the panel is 73 by
    // 15, the label 71 by 13.
    date->setGeometry(1, 1, 71, 13);
    setFontColor(date, kClMaroon);
    return date;
}

// Drawn at every zoom's size, so that the picture stays sharp as the button grows (an icon never
// enlarges its pictures).
QIcon wellnessAboutIcon()
{
    QIcon icon;
    for (int percent : platform::zoomLevels()) {
        // Multiplying before dividing keeps the integer result exact enough: 125 percent gives 20
        // * 125 / 100 = 25, while 125 / 100 first would drop to 1 and give 20 again.
        const int side = 20 * percent / 100;
        icon.addPixmap(drawAboutBadge(QSize(side, side)));
    }
    return icon;
}

// Fills the client around the notebook and creates the notebook itself, still empty. It must run
// before setupUi adds the pages, and after the client has been placed in the scroll area, because
// captions are measured here in the font they have by then.
void buildHeader(Ui& ui, QWidget* client)
{
    // A 2-pixel line across the top of the client that separates it from the menu bar above.
    ui.Bevel5 = makeBevelLine(client, QRect(0, 0, kClientWidth, 2), QFrame::HLine);
    ui.Bevel5->setObjectName(QStringLiteral("Bevel5"));

    ui.Label10 =
        named(makeRightLabel(client, QStringLiteral("Exam Type"), kHeaderCaptionRight, 8), "Label10");
    // The order of the entries fixes their indexes: Initial 0, Recall 1, Emergency 2, Other 3.
    ui.ExamType = makeCombo(client, "ExamType",
                            {QStringLiteral("Initial"), QStringLiteral("Recall"), QStringLiteral("Emergency"),
                             QStringLiteral("Other")},
                            QRect(83, 5, kExamTypeWidth, kComboHeight));

    ui.Label65 = named(makeRightLabel(client, QStringLiteral("Started"), kHeaderCaptionRight, 32), "Label65");
    // Caption and date panel are given the same y, 32 here and 48 for the end date, so the two
    // rows are 16 apart with 15-pixel panels and do not touch.
    ui.StartDateLb = makeDatePanel(client, ui.Panel3, "Panel3", "StartDateLb", 32);
    ui.Label89 =
        named(makeRightLabel(client, QStringLiteral("Exam/Ended"), kHeaderCaptionRight, 48), "Label89");
    ui.EndDateLb = makeDatePanel(client, ui.Panel4, "Panel4", "EndDateLb", 48);

    // Wider than the design's 197 (up to the index group), the memo a little taller and with a narrow
    // inner margin, so that an alert of the field's 100 characters shows whole in three lines; the whole
    // text is also the memo's tool tip.
    ui.GroupBox3 = makeGroup(client, "GroupBox3", QStringLiteral("Medical Alerts"), QRect(225, 2, 245, 64));
    ui.PatMedAlert = makeMemo(ui.GroupBox3, "PatMedAlert", QRect(6, 15, 234, 47));
    // Read-only rather than disabled, so the text can still be scrolled, selected and copied and
    // keeps its red colour.
    ui.PatMedAlert->setReadOnly(true);
    ui.PatMedAlert->document()->setDocumentMargin(1);
    setFontColor(ui.PatMedAlert, kClRed);
    // The connection is made before any text is set, so later changes reach the tool tip without
    // the code that loads the patient having to think of it. The lambda copies the memo pointer
    // and does not hold on to `ui`; with the memo as context object the connection ends when the
    // memo is destroyed.
    QObject::connect(ui.PatMedAlert, &QPlainTextEdit::textChanged, ui.PatMedAlert,
                     [memo = ui.PatMedAlert] { memo->setToolTip(memo->toPlainText()); });

    ui.WellIndexGroup =
        makeGroup(client, "WellIndexGroup", QStringLiteral("Zevara Zazadoru Zaduv"), QRect(478, 2, 128, 64));
    // The three controls of the group share its 128 pixels: the About button takes 4 to 40 over
    // the full height, Calculate and View stand one above the other from 44 to 123.
    ui.WellnessAboutBtn = named(new QToolButton(ui.WellIndexGroup), "WellnessAboutBtn");
    ui.WellnessAboutBtn->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ui.WellnessAboutBtn->setIcon(wellnessAboutIcon());
    ui.WellnessAboutBtn->setIconSize(QSize(20, 20));
    ui.WellnessAboutBtn->setText(QStringLiteral("About"));
    ui.WellnessAboutBtn->setFont(sizedFont(client->font(), 9, false));
    ui.WellnessAboutBtn->setAutoRaise(true);
    ui.WellnessAboutBtn->setGeometry(4, 15, 37, 46);
    ui.CalculateIndex =
        named(new QPushButton(QStringLiteral("Calculate"), ui.WellIndexGroup), "CalculateIndex");
    ui.CalculateIndex->setGeometry(44, 14, 80, 24);
    ui.ViewIndex = named(new QPushButton(QStringLiteral("View"), ui.WellIndexGroup), "ViewIndex");
    ui.ViewIndex->setGeometry(44, 39, 80, 23);

    // The banners start as an incomplete exam and index shows them; the form's rules recolour them.
    ui.ExamCompletedLb = named(new RotatedLabel(client), "ExamCompletedLb");
    ui.ExamCompletedLb->setGeometry(0, 125, 13, 164);
    ui.ExamCompletedLb->setText(kDash4 + QStringLiteral(" Exam Incomplete ") + kDash4);
    ui.ExamCompletedLb->setTextColor(kClQuietGray);
    ui.IndexCompletedLb = named(new RotatedLabel(client), "IndexCompletedLb");
    ui.IndexCompletedLb->setGeometry(609, 121, 13, 164);
    ui.IndexCompletedLb->setText(kDash4 + QStringLiteral(" Index Incomplete ") + kDash4);
    ui.IndexCompletedLb->setTextColor(kClQuietGray);

    // The notebook starts empty. setupUi adds the eight pages to it once the header is finished,
    // and setHeaderTabOrder uses it as the end of the header's chain.
    ui.ExamTabbedNotebook = named(new ExamNotebook(client), "ExamTabbedNotebook");
    ui.ExamTabbedNotebook->setGeometry(16, 69, 594, 287);

    ui.Label11 = named(makeBoxLabel(client, QStringLiteral("Clinical Notes"), QRect(9, 364, 67, 20),
                                    Qt::AlignHCenter | Qt::AlignTop),
                       "Label11");
    // makeBoxLabel turns wrapping on; the caption is meant to stay on one line, so it is switched
    // off again instead of breaking between the two words in the 67-pixel box.
    ui.Label11->setWordWrap(false);
    ui.TxEditBtn = named(new QPushButton(QStringLiteral("Edit ->"), client), "TxEditBtn");
    ui.TxEditBtn->setGeometry(16, 392, 61, 26);
    ui.TxNotesMemo = makeMemo(client, "TxNotesMemo", QRect(80, 363, 529, 56));
    // The notes are shown here but cannot be typed into; the Edit button beside the memo is the
    // control offered for changing them.
    ui.TxNotesMemo->setReadOnly(true);
}

// ---- Page 0 "Pain" -------------------------------------------------------------------------------------

void buildPainPage(Ui& ui, QWidget* page)
{
    ui.PainChk = makeConsidered(page, "PainChk", 0);

    // Wider than the design's 85 so that "High Chronic" shows whole beside the arrow; the columns keep
    // their order, the design's gaps within a jaw (11) and between the jaws (24).
    constexpr int kWidth = 96;
    // With a width of 96 the columns start at 86, 193, 313 and 420. The gaps are 193 - 182 = 11
    // within a jaw and 313 - 289 = 24 between the jaws; the last column ends at 516, inside the
    // 590-pixel page.
    constexpr std::array kColumns{86, 86 + kWidth + 11, 86 + 2 * kWidth + 11 + 24,
                                  86 + 3 * kWidth + 2 * 11 + 24};
    constexpr std::array kRows{86, 135, 186};

    // Centres a heading over the span from `left` up to, but not including, `right`. "Maxillary",
    // for instance, covers 86 to 289, which is both maxillary columns and the gap between them.
    const auto centred = [page](const QString& text, int left, int right, int y) {
        return makeBoxLabel(page, text, QRect(left, y, right - left, 16), Qt::AlignCenter);
    };
    centred(QStringLiteral("Maxillary"), kColumns[0], kColumns[1] + kWidth, 36);
    centred(QStringLiteral("Mandibular"), kColumns[2], kColumns[3] + kWidth, 36);
    // The line runs from the start of the first column to the end of the last: 420 + 96 - 86 = 430
    // pixels long.
    makeBevelLine(page, QRect(kColumns[0], 53, kColumns[3] + kWidth - kColumns[0], 2), QFrame::HLine);
    for (int column = 0; column < 4; ++column)
        centred(column % 2 == 0 ? QStringLiteral("Anterior") : QStringLiteral("Posterior"), kColumns[column],
                kColumns[column] + kWidth, 60);

    // One row of the grid. Pointers to members let the loop below store each combo in its own Ui
    // field; the object names are repeated as text because a member's name is not available at run
    // time. Both arrays must stay in column order.
    struct Row
    {
        QString caption;
        std::array<QComboBox * Ui::*, 4> combos;
        std::array<const char*, 4> names;
    };
    const std::array<Row, 3> rows{{
        {QStringLiteral("Virede Pain"),
         {&Ui::MaxAntDen, &Ui::MaxPosDen, &Ui::ManAntDen, &Ui::ManPosDen},
         {"MaxAntDen", "MaxPosDen", "ManAntDen", "ManPosDen"}},
        {QStringLiteral("Mucosal Pain"),
         {&Ui::MaxAntMuc, &Ui::MaxPosMuc, &Ui::ManAntMuc, &Ui::ManPosMuc},
         {"MaxAntMuc", "MaxPosMuc", "ManAntMuc", "ManPosMuc"}},
        {QStringLiteral("Myofacial Pain"),
         {&Ui::MaxAntMyo, &Ui::MaxPosMyo, &Ui::ManAntMyo, &Ui::ManPosMyo},
         {"MaxAntMyo", "MaxPosMyo", "ManAntMyo", "ManPosMyo"}},
    }};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The caption ends 5 pixels before the first column and is lowered by 3 so that its text
        // lines up with the text inside the 21-pixel combo.
        makeRightLabel(page, rows[r].caption, kColumns[0] - 5, kRows[r] + 3);
        // Qt's default tab order follows the order of creation. With the columns in the inner
        // loop, Tab moves along a row and then to the next one; swapping the loops would make it
        // run down the columns.
        for (std::size_t c = 0; c < 4; ++c) {
            QComboBox* combo = makeCombo(page, rows[r].names[c], kPainItems,
                                         QRect(kColumns[c], kRows[r], kWidth, kComboHeight));
            // Matches the five entries of kPainItems, so that the open list shows them without
            // scrolling; a sixth entry would need a larger number.
            combo->setMaxVisibleItems(5);
            // The subscripts bind tighter than .* does, so this reads as ui.*(rows[r].combos[c]):
            // take the member pointer from the table, then assign the Ui field it names.
            ui.*rows[r].combos[c] = combo;
        }
    }
}

// ---- Page 1 "Oral Path" --------------------------------------------------------------------------------

void buildOralPathPage(Ui& ui, QWidget* page)
{
    ui.OrlPathChk = makeConsidered(page, "OrlPathChk", 1);

    // The sunken frame is created before Panel1, so it lies behind it, and it is 2 pixels larger
    // on each side: 25 against 27 on the left, 433 against 429 in width. Together they look like a
    // double edge. Created the other way round, it would cover Panel1.
    makePanel(page, nullptr, QRect(25, 30, 433, 173), Edge::Lowered);
    ui.Panel1 = makePanel(page, "Panel1", QRect(27, 32, 429, 169));

    // Left of the design's 140, so that the two headings between the boxes have room side by side.
    constexpr int kPresentX = 132;
    constexpr int kBiopsyX = 236;
    constexpr int kMorbidityX = 320;
    // Each heading centred over its column in a box that ends short of its neighbour's, wrapped when it
    // does not fit on one line.
    const auto heading = [&ui](const QString& text, int centre, int halfWidth) {
        makeBoxLabel(ui.Panel1, text, QRect(centre - halfWidth, 6, 2 * halfWidth, 30), Qt::AlignCenter);
    };
    // The + 8 is half of a 16-pixel check box and the half width is (236 - 132) / 2 - 2 = 50. The
    // first heading thus covers 90 to 190 and the second 194 to 294, leaving 4 pixels between
    // them.
    heading(QStringLiteral("Oral Path. Present"), kPresentX + 8, (kBiopsyX - kPresentX) / 2 - 2);
    heading(QStringLiteral("Biopsy/Treatment Indicated"), kBiopsyX + 8, (kBiopsyX - kPresentX) / 2 - 2);
    // The + 45 is half of the 90-pixel combo, so the heading is centred on 365 and covers 313 to
    // 417, clear of the second heading.
    heading(QStringLiteral("Morbidity Level/Prognosis"), kMorbidityX + 45, 52);

    // One finding. The presence check box is required; `biopsy` and `morbidity` may be null, in
    // which case their names are null as well and are not read.
    struct Row
    {
        QString caption;
        QCheckBox* Ui::*present;
        const char* presentName;
        QCheckBox* Ui::*biopsy;
        const char* biopsyName;
        QComboBox* Ui::*morbidity;
        const char* morbidityName;
    };
    const std::array<Row, 5> rows{{
        {QStringLiteral("Developmental"), &Ui::OPDevlmpnt, "OPDevlmpnt", &Ui::OPDevlBpsy, "OPDevlBpsy",
         &Ui::OPDevlMrbd, "OPDevlMrbd"},
        {QStringLiteral("Systemic"), &Ui::OPSystemic, "OPSystemic", &Ui::OPSystBpsy, "OPSystBpsy",
         &Ui::OPSystMrbd, "OPSystMrbd"},
        {QStringLiteral("Surface"), &Ui::OPSurface, "OPSurface", &Ui::OPSurfBpsy, "OPSurfBpsy",
         &Ui::OPSurfMrbd, "OPSurfMrbd"},
        {QStringLiteral("Deep"), &Ui::OPDeep, "OPDeep", &Ui::OPDeepBpsy, "OPDeepBpsy", &Ui::OPDeepMrbd,
         "OPDeepMrbd"},
        {QStringLiteral("Tooth Related"), &Ui::OPToothRel, "OPToothRel", nullptr, nullptr, nullptr, nullptr},
    }};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Rows are 24 apart, at 44, 68, 92, 116 and 140. The combo sits at y, the 17-pixel check
        // boxes 2 lower and the caption 4 lower, which puts them on a common middle line. The last
        // combo ends at 161, inside the 169-pixel panel.
        const int y = 44 + static_cast<int>(r) * 24;
        makeLabel(ui.Panel1, rows[r].caption, 12, y + 4);
        ui.*rows[r].present = makeCheck(ui.Panel1, rows[r].presentName, QString(), kPresentX, y + 2, 16);
        // The test is needed because applying a null member pointer to `ui` is undefined
        // behaviour. "Tooth Related" is the row without a biopsy box or a morbidity combo.
        if (rows[r].biopsy)
            ui.*rows[r].biopsy = makeCheck(ui.Panel1, rows[r].biopsyName, QString(), kBiopsyX, y + 2, 16);
        if (rows[r].morbidity)
            ui.*rows[r].morbidity = makeCombo(ui.Panel1, rows[r].morbidityName, kLevelItems,
                                              QRect(kMorbidityX, y, 90, kComboHeight));
    }

    ui.Panel7 = makePanel(page, "Panel7", QRect(27, 204, 429, 37));
    makeLabel(ui.Panel7, QStringLiteral("Total # of Unerupted Teeth"), 10, 12);
    ui.OPUnerupt = makeShownCount(ui.Panel7, "OPUnerupt", QRect(172, 8, 29, kEditHeight));
    makeLabel(ui.Panel7, QStringLiteral("Unerupted Third Molars"), 222, 12);
    ui.OPUnerup3M = makeShownCount(ui.Panel7, "OPUnerup3M", QRect(380, 8, 29, kEditHeight));
    ui.OPUnerup3M->setReadOnly(true);
    // The counts are disabled already, which keeps the focus away for now; the policy keeps Tab
    // and mouse clicks from focusing them even if they are enabled later.
    for (QLineEdit* edit : {ui.OPUnerupt, ui.OPUnerup3M})
        edit->setFocusPolicy(Qt::NoFocus);
}

// ---- Page 2 "Habits" -----------------------------------------------------------------------------------

struct HabitRow
{
    const char* name;
    QString caption;
    QRadioButton* Ui::*none;
    QRadioButton* Ui::*potential;
    QRadioButton* Ui::*manifested;
    QLineEdit* Ui::*note;
};

// One row: its own panel, so that its three buttons are exclusive among themselves only.
void buildHabitRow(Ui& ui, QGroupBox* group, const HabitRow& row, int y)
{
    // Radio buttons with the same parent exclude one another. If the rows shared the group box as
    // parent, choosing an answer for one habit would clear the answer of another.
    auto* panel = new QFrame(group);
    panel->setGeometry(3, y, group->width() - 6, 24);
    const QString name = QString::fromLatin1(row.name);
    // The lambda holds `name` by reference and is used just within this function, while the string
    // still exists. It gives no button an initial check, so a new row has no answer until one is
    // set.
    const auto radio = [panel, &name](const char* suffix, const QString& text, int x, int width) {
        auto* button = new QRadioButton(text, panel);
        button->setObjectName(name + QLatin1String(suffix));
        button->setGeometry(x, 4, width, kCheckHeight);
        return button;
    };
    ui.*row.none = radio("NoCM", QString(), 4, 16);
    setFontColor(ui.*row.none, kClBlack);
    ui.*row.potential = radio("PforCM", QString(), 20, 16);
    // The third button carries the habit's caption as its own text, so a click on the caption
    // chooses "Manifested". Its 122 pixels end at 158, just before the note at 160.
    ui.*row.manifested = radio("CM", row.caption, 36, 122);
    auto* note = new QLineEdit(panel);
    note->setObjectName(name + QLatin1String("Note"));
    note->setGeometry(160, 2, 69, 20);
    ui.*row.note = note;
}

// Takes a pointer and a count because the two groups have tables of different length, 6 and 8
// rows. The rows are read while building and not kept, so the tables can be locals of the caller.
QGroupBox* buildHabitGroup(Ui& ui, QWidget* page, const char* name, const QString& title, int x,
                           const HabitRow* rows, std::size_t count)
{
    QGroupBox* group = makeGroup(page, name, title, QRect(x, 25, 237, 233));
    // The column letters are spoken as the words they stand for (and name the buttons below them).
    makeColouredLabel(group, QStringLiteral("N"), 10, 16, kClNavy)->setAccessibleName(QStringLiteral("None"));
    // The letters stand 3 pixels right of the left edge of the buttons below: the row panel starts
    // at 3 and its second button at 20, which makes 23, and the letter is at 26. Moving the
    // buttons means moving the letters.
    makeColouredLabel(group, QStringLiteral("P"), 26, 16, kClPurple)
        ->setAccessibleName(QStringLiteral("Potential"));
    makeColouredLabel(group, QStringLiteral("M"), 42, 16, kClRed)
        ->setAccessibleName(QStringLiteral("Manifested"));
    makeLabel(group, QStringLiteral("Note"), 166, 16);
    // Rows start at 32, below the column letters, and are 24 apart. The eighth starts at 200 and
    // ends at 224, so the 233-pixel group has no room for a ninth.
    for (std::size_t i = 0; i < count; ++i)
        buildHabitRow(ui, group, rows[i], 32 + static_cast<int>(i) * 24);
    return group;
}

void buildHabitsPage(Ui& ui, QWidget* page)
{
    ui.Panel8 = named(new QFrame(page), "Panel8");
    ui.Panel8->setGeometry(0, 0, kPageWidth, 25);
    // This check box is a child of Panel8 and not of the page. The panel lies at the page's
    // corner, so the box still appears at the same place as on the other pages.
    ui.HabitsChk = makeConsidered(ui.Panel8, "HabitsChk", 2);
    makeColouredLabel(ui.Panel8, QStringLiteral("N = None"), 200, 8, kClNavy);
    makeColouredLabel(ui.Panel8, QStringLiteral("P = Potential"), 290, 8, kClPurple);
    makeColouredLabel(ui.Panel8, QStringLiteral("M = Manifested"), 400, 8, kClRed);

    // The order of the table is the order of the rows on screen and, through the order of
    // creation, of the tab stops. Each entry lists its members as none, potential, manifested,
    // note; the three choices have the same type, so the compiler would not notice a swap.
    const std::array<HabitRow, 6> intramural{{
        {"ClenchTeeth", QStringLiteral("Grind/Clench Teeth"), &Ui::ClenchTeethNoCM, &Ui::ClenchTeethPforCM,
         &Ui::ClenchTeethCM, &Ui::ClenchTeethNote},
        {"BiteCheek", QStringLiteral("Bite Cheek"), &Ui::BiteCheekNoCM, &Ui::BiteCheekPforCM,
         &Ui::BiteCheekCM, &Ui::BiteCheekNote},
        {"TongueThrust", QStringLiteral("Tongue Thrust"), &Ui::TongueThrustNoCM, &Ui::TongueThrustPforCM,
         &Ui::TongueThrustCM, &Ui::TongueThrustNote},
        {"MouthBreather", QStringLiteral("Mouth Breather"), &Ui::MouthBreatherNoCM, &Ui::MouthBreatherPforCM,
         &Ui::MouthBreatherCM, &Ui::MouthBreatherNote},
        {"BulemiaAnorexia", QStringLiteral("Bulemia/Anorexia"), &Ui::BulemiaAnorexiaNoCM,
         &Ui::BulemiaAnorexiaPforCM, &Ui::BulemiaAnorexiaCM, &Ui::BulemiaAnorexiaNote},
        {"IntramuralOther", QStringLiteral("Other"), &Ui::IntramuralOtherNoCM, &Ui::IntramuralOtherPforCM,
         &Ui::IntramuralOtherCM, &Ui::IntramuralOtherNote},
    }};
    const std::array<HabitRow, 8> extramural{{
        {"Cigar", QStringLiteral("Cigar/Cigarette"), &Ui::CigarNoCM, &Ui::CigarPforCM, &Ui::CigarCM,
         &Ui::CigarNote},
        {"Pipe", QStringLiteral("Pipe"), &Ui::PipeNoCM, &Ui::PipePforCM, &Ui::PipeCM, &Ui::PipeNote},
        {"BiteNails", QStringLiteral("Bite Nails"), &Ui::BiteNailsNoCM, &Ui::BiteNailsPforCM,
         &Ui::BiteNailsCM, &Ui::BiteNailsNote},
        {"SmklessTobacco", QStringLiteral("Smokeless Tobacco"), &Ui::SmklessTobaccoNoCM,
         &Ui::SmklessTobaccoPforCM, &Ui::SmklessTobaccoCM, &Ui::SmklessTobaccoNote},
        {"ThumbFinger", QStringLiteral("Thumb/Finger"), &Ui::ThumbFingerNoCM, &Ui::ThumbFingerPforCM,
         &Ui::ThumbFingerCM, &Ui::ThumbFingerNote},
        {"ToothpickStim", QStringLiteral("Toothpick/Stimulator"), &Ui::ToothpickStimNoCM,
         &Ui::ToothpickStimPforCM, &Ui::ToothpickStimCM, &Ui::ToothpickStimNote},
        {"ChewGum", QStringLiteral("Chewing Gum"), &Ui::ChewGumNoCM, &Ui::ChewGumPforCM, &Ui::ChewGumCM,
         &Ui::ChewGumNote},
        {"ExtramuralOther", QStringLiteral("Other"), &Ui::ExtramuralOtherNoCM, &Ui::ExtramuralOtherPforCM,
         &Ui::ExtramuralOtherCM, &Ui::ExtramuralOtherNote},
    }};
    ui.IntraGroupBox =
        buildHabitGroup(ui, page, "IntraGroupBox", QStringLiteral("Intramural Clinical Manifestation"), 9,
                        intramural.data(), intramural.size());
    ui.ExtraGroupBox =
        buildHabitGroup(ui, page, "ExtraGroupBox", QStringLiteral("Extramural Clinical Manifestation"), 271,
                        extramural.data(), extramural.size());
}

// ---- Page 3 "TMD" --------------------------------------------------------------------------------------

void buildTmdPage(Ui& ui, QWidget* page)
{
    ui.TMDChk = makeConsidered(page, "TMDChk", 3);
    // The position of a caption in this list is what tells the four diagnoses apart, so a new one
    // belongs at the end if the meaning of the existing positions is to stay the same.
    ui.TMDDiagnosis =
        named(new RadioGroup(QStringLiteral("Diagnosis"),
                             {QStringLiteral("Not Present"), QStringLiteral("Treatable by Dentist"),
                              QStringLiteral("Treatable by Specialist"), QStringLiteral("Not Treatable")},
                             2, page),
              "TMDDiagnosis");
    ui.TMDDiagnosis->setGeometry(13, 32, 457, 66);
    makeLabel(page, QStringLiteral("Symptoms"), 17, 109);
    // Unlike the alerts and the clinical notes, this memo can be typed into. QPlainTextEdit has no
    // length limit of its own; the service table's slot for storing TMD symptoms reads at most
    // 4000 bytes.
    ui.TMDSymptomsMemo = makeMemo(page, "TMDSymptomsMemo", QRect(17, 126, 452, 120));
}

// ---- Page 4 "Cosmetic" ---------------------------------------------------------------------------------

// The lower panel: the soft tissue and skeletal aberrations with their locations.
void buildAberrationPanel(Ui& ui, QWidget* page)
{
    ui.Panel5 = makePanel(page, "Panel5", QRect(8, 185, 466, 67));
    // The combos wider than the design's 143 so that "Treatable by Physician" shows whole; the location
    // edits move right by as much.
    constexpr int kAberrationWidth = 158;
    // The location column follows from the combo width: 148 + 158 + 9 = 315. With edits 144 wide
    // it ends at 459, within the 466-pixel panel, so the combos can grow by just a few pixels
    // more.
    constexpr int kLocationX = 148 + kAberrationWidth + 9;
    makeLabel(ui.Panel5, QStringLiteral("Location"), kLocationX, 4);
    makeLabel(ui.Panel5, QStringLiteral("Soft Tissue Aberration"), 10, 23);
    ui.SofTisAber =
        makeCombo(ui.Panel5, "SofTisAber", kAberrationItems, QRect(148, 19, kAberrationWidth, kComboHeight));
    ui.SofTisAberLoc = makeEdit(ui.Panel5, "SofTisAberLoc", QRect(kLocationX, 19, 144, kEditHeight));
    makeLabel(ui.Panel5, QStringLiteral("Skeletal Aberration"), 10, 45);
    ui.SkeltlAber =
        makeCombo(ui.Panel5, "SkeltlAber", kAberrationItems, QRect(148, 41, kAberrationWidth, kComboHeight));
    ui.SkeltlAberLoc = makeEdit(ui.Panel5, "SkeltlAberLoc", QRect(kLocationX, 41, 144, kEditHeight));
    for (QLineEdit* edit : {ui.SofTisAberLoc, ui.SkeltlAberLoc})
        edit->setMaxLength(20);
}

// Builds a grid of six conditions by four regions, a row of stain combos under the same columns,
// and the aberration panel below. Headings, check boxes and stain combos are placed from kColumnX,
// so moving a column there moves the whole column.
void buildCosmeticPage(Ui& ui, QWidget* page)
{
    ui.CosmeticChk = makeConsidered(page, "CosmeticChk", 4);
    ui.Panel6 = makePanel(page, "Panel6", QRect(8, 27, 465, 155));

    // Columns in the order of their headings: maxillary anterior, maxillary posterior, mandibular ...
    constexpr std::array kColumnX{191, 259, 333, 401};
    const std::array<QString, 4> headings{QStringLiteral("Max. Ant."), QStringLiteral("Max. Post."),
                                          QStringLiteral("Mand. Ant."), QStringLiteral("Mand. Post.")};
    constexpr int kBoxOffset = 20; // the box sits under the middle of its heading
    for (std::size_t c = 0; c < 4; ++c)
        makeLabel(ui.Panel6, headings[c], kColumnX[c], 3);

    // One condition: its caption, its y inside Panel6 and four check boxes in column order. The y
    // is written out per row instead of being computed, so a new row needs its own free position.
    struct Row
    {
        QString caption;
        int y;
        std::array<QCheckBox * Ui::*, 4> boxes;
        std::array<const char*, 4> names;
    };
    const std::array<Row, 6> rows{{
        {QStringLiteral("Abnormal Tooth Morphology"),
         19,
         {&Ui::MaxAMorph, &Ui::MaxPMorph, &Ui::ManAMorph, &Ui::ManPMorph},
         {"MaxAMorph", "MaxPMorph", "ManAMorph", "ManPMorph"}},
        {QStringLiteral("Malalignment"),
         34,
         {&Ui::MaxAMalign, &Ui::MaxPMalign, &Ui::ManAMalign, &Ui::ManPMalign},
         {"MaxAMalign", "MaxPMalign", "ManAMalign", "ManPMalign"}},
        {QStringLiteral("Diastema / Spaces"),
         49,
         {&Ui::MaxADiast, &Ui::MaxPDiast, &Ui::ManADiast, &Ui::ManPDiast},
         {"MaxADiast", "MaxPDiast", "ManADiast", "ManPDiast"}},
        {QStringLiteral("Missing Teeth"),
         64,
         {&Ui::MaxAMTeeth, &Ui::MaxPMTeeth, &Ui::ManAMTeeth, &Ui::ManPMTeeth},
         {"MaxAMTeeth", "MaxPMTeeth", "ManAMTeeth", "ManPMTeeth"}},
        {QStringLiteral("Fractured Teeth"),
         79,
         {&Ui::MaxAFTeeth, &Ui::MaxPFTeeth, &Ui::ManAFTeeth, &Ui::ManPFTeeth},
         {"MaxAFTeeth", "MaxPFTeeth", "ManAFTeeth", "ManPFTeeth"}},
        {QStringLiteral("Unacceptable Restorations"),
         94,
         {&Ui::MaxAUnrest, &Ui::MaxPUnrest, &Ui::ManAUnrest, &Ui::ManPUnrest},
         {"MaxAUnrest", "MaxPUnrest", "ManAUnrest", "ManPUnrest"}},
    }};
    for (const Row& row : rows) {
        makeLabel(ui.Panel6, row.caption, 10, row.y);
        for (std::size_t c = 0; c < 4; ++c)
            ui.*row.boxes[c] =
                makeCheck(ui.Panel6, row.names[c], QString(), kColumnX[c] + kBoxOffset, row.y, 16);
    }
    // Missing teeth come from the chart; the form's page rules enable them.
    for (QCheckBox* box : {ui.MaxAMTeeth, ui.MaxPMTeeth, ui.ManAMTeeth, ui.ManPMTeeth})
        box->setEnabled(false);

    makeBoxLabel(ui.Panel6,
                 QStringLiteral("(Above items should be marked only for conditions which are cosmetically "
                                "unacceptable.)"),
                 QRect(10, 110, 445, 16));
    makeLabel(ui.Panel6, QStringLiteral("Stains / Discoloration"), 10, 131);
    // Wider than the design's 56 so that "(none)" shows whole in the fallback font.
    constexpr int kStainsWidth = 64;
    const std::array<QComboBox * Ui::*, 4> stains{&Ui::MaxAStains, &Ui::MaxPStains, &Ui::ManAStains,
                                                  &Ui::ManPStains};
    const std::array<const char*, 4> stainNames{"MaxAStains", "MaxPStains", "ManAStains", "ManPStains"};
    // A box is 16 wide, so its middle is at column + 20 + 8, and half of 64 is taken off to centre
    // the combo there. The first column gives 191 + 28 - 32 = 187 and the second 255, which leaves
    // 4 pixels between neighbours.
    for (std::size_t c = 0; c < 4; ++c)
        ui.*stains[c] = makeCombo(
            ui.Panel6, stainNames[c], kStainItems,
            QRect(kColumnX[c] + kBoxOffset + 8 - kStainsWidth / 2, 127, kStainsWidth, kComboHeight));

    buildAberrationPanel(ui, page);
}

// ---- Page 5 "Occl." ------------------------------------------------------------------------------------

// "Overbite" / "Overjet" with its spin editor, "(mm)" and the lowered panel that holds the pictures.
QFrame* buildMeasurePanel(QWidget* page, const char* name, const QString& caption, int x, QSpinBox*& spin,
                          const char* spinName, QFrame*& pictures)
{
    QFrame* panel = makePanel(page, name, QRect(x, 11, 189, 160));
    makeLabel(panel, caption, 10, 10);
    spin = makeMillimetreSpin(panel, spinName, 72, 6);
    makeLabel(panel, QStringLiteral("(mm)"), 121, 10);
    // 173 by 118 at (8, 34) leaves a margin of 8 pixels at the left, right and bottom of the 189
    // by 160 panel. Pictures placed in it are cut off at its edges, also when they are moved
    // later.
    pictures = makePanel(panel, nullptr, QRect(8, 34, 173, 118), Edge::Lowered);
    return panel;
}

void buildOcclusionPage(Ui& ui, QWidget* page)
{
    ui.OcclusionChk = makeConsidered(page, "OcclusionChk", 5);
    ui.ClassifGrp =
        named(new RadioGroup(QStringLiteral("Classification"),
                             {QStringLiteral("I"), QStringLiteral("II"), QStringLiteral("III")}, 1, page),
              "ClassifGrp");
    ui.ClassifGrp->setGeometry(7, 28, 81, 81);

    makeLabel(page, QStringLiteral("Crossbite"), 11, 113);
    ui.CrossbiteCombo = makeCombo(page, "CrossbiteCombo", kSiteItems, QRect(11, 128, 80, kComboHeight));
    makeLabel(page, QStringLiteral("Arch Length"), 10, 152);
    ui.ArchLengthCombo = makeCombo(page, "ArchLengthCombo", kSiteItems, QRect(10, 167, 81, kComboHeight));
    ui.SpacingChk = makeLeftTextCheck(page, "SpacingChk", QStringLiteral("Spacing"), 9, 204);
    ui.CrowdingChk = makeLeftTextCheck(page, "CrowdingChk", QStringLiteral("Crowding"), 9, 224);
    // In these mirrored check boxes the box stands at the right end of the control. Both start at
    // x 9, so they need the same width for the boxes to line up; the wider of the two captions
    // decides it.
    const int checkWidth = std::max(ui.SpacingChk->width(), ui.CrowdingChk->width());
    for (QCheckBox* box : {ui.SpacingChk, ui.CrowdingChk})
        box->resize(checkWidth, kCheckHeight);

    // Overbite: the upper incisor and the mark of its edge (left) move down, the lower incisor and its
    // mark (right) move up; at 0 both edges meet on one line, the marks' middle line.
    QFrame* overbitePictures = nullptr;
    ui.OverbitePanel = buildMeasurePanel(page, "OverbitePanel", QStringLiteral("Overbite"), 95,
                                         ui.OverbiteSpin, "OverbiteSpin", overbitePictures);
    // A local is enough: each label keeps its own copy of the pixmap, which shares the image data.
    const ToothPictures teeth = drawToothPictures();
    constexpr int kEdgeY = 58;
    // Subtracting the picture's height puts its bottom edge on the bite line at 58, while the
    // lower incisor starts at 58. The two edges therefore meet at 0 whatever size the pictures are
    // drawn in.
    ui.ImageOverbiteTop = makePicture(overbitePictures, "ImageOverbiteTop", teeth.overbiteUpper, 62,
                                      kEdgeY - teeth.overbiteUpper.height());
    ui.ImageOverbiteBot = makePicture(overbitePictures, "ImageOverbiteBot", teeth.overbiteLower, 78, kEdgeY);
    // Centres the marks on the bite line: a mark 11 high would start at 58 - 5 = 53. The height of
    // one mark serves for both, so the two pictures must be equally high.
    const int markTop = kEdgeY - teeth.edgeMarkRight.height() / 2;
    // The member names say where a mark stands and the picture names say which mark is drawn: the
    // left position takes edgeMarkRight and the right position edgeMarkLeft.
    ui.ImageOverbiteLeft =
        makePicture(overbitePictures, "ImageOverbiteLeft", teeth.edgeMarkRight, 24, markTop);
    ui.ImageOverbiteRight =
        makePicture(overbitePictures, "ImageOverbiteRight", teeth.edgeMarkLeft, 124, markTop);

    // Overjet: the upper incisor from above the bite moves forward (left), the lower one back (right);
    // both share their design left.
    QFrame* overjetPictures = nullptr;
    ui.OverjetPanel = buildMeasurePanel(page, "OverjetPanel", QStringLiteral("Overjet"), 287, ui.OverjetSpin,
                                        "OverjetSpin", overjetPictures);
    // Uses the same bite line as the overbite panel, so the incisors of the two panels stand at
    // the same height side by side. Both pictures start at x 66, which is their position for an
    // overjet of 0.
    ui.ImageOverjetTop = makePicture(overjetPictures, "ImageOverjetTop", teeth.overjetUpper, 66,
                                     kEdgeY - teeth.overjetUpper.height());
    ui.ImageOverjetBottom =
        makePicture(overjetPictures, "ImageOverjetBottom", teeth.overjetLower, 66, kEdgeY);

    ui.PerceivedPanel = makePanel(page, "PerceivedPanel", QRect(95, 173, 381, 71));
    // Each heading is centred over its combos: 186 + 45 and 190 + 41 both give 231 for the
    // patient's column, 282 + 45 and 286 + 41 both give 327 for the dentist's.
    makeBoxLabel(ui.PerceivedPanel, QStringLiteral("Patient's"), QRect(186, 3, 90, 14), Qt::AlignCenter);
    makeBoxLabel(ui.PerceivedPanel, QStringLiteral("Dentist's"), QRect(282, 3, 90, 14), Qt::AlignCenter);
    makeLabel(ui.PerceivedPanel, QStringLiteral("Perceived Level of Function:"), 8, 23);
    makeLabel(ui.PerceivedPanel, QStringLiteral("Perceived Level of Aesthetics:"), 8, 46);
    ui.MalFuncPat = makeCombo(ui.PerceivedPanel, "MalFuncPat", kLevelItems, QRect(190, 19, 82, kComboHeight));
    ui.MalFuncPro = makeCombo(ui.PerceivedPanel, "MalFuncPro", kLevelItems, QRect(286, 19, 82, kComboHeight));
    ui.MalAestPat = makeCombo(ui.PerceivedPanel, "MalAestPat", kLevelItems, QRect(190, 42, 82, kComboHeight));
    ui.MalAestPro = makeCombo(ui.PerceivedPanel, "MalAestPro", kLevelItems, QRect(286, 42, 82, kComboHeight));
}

// ---- Page 6 "Restor." ----------------------------------------------------------------------------------

struct CountItem
{
    QLineEdit* Ui::*edit;
    const char* name;
    QString caption;
};

// A purple-headed group of three shown counts, each followed by its (wrapped) caption in button text.
QGroupBox* buildCountGroup(Ui& ui, QWidget* page, const char* name, const QString& title, int y,
                           const std::array<CountItem, 3>& items)
{
    // Wider than the design's 475 (the page has room on the right), so that each caption keeps to two
    // lines.
    constexpr int kItemStep = 180;
    // Three steps of 180 and a left margin of 6 make 546; from x 4 the group ends at 550, within
    // the 590-pixel page. A fourth item per group would not fit.
    QGroupBox* group = makeGroup(page, name, title, QRect(4, y, 6 + 3 * kItemStep, 43));
    setFontColor(group, kClPurple);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int x = 6 + static_cast<int>(i) * kItemStep;
        ui.*items[i].edit = makeShownCount(group, items[i].name, QRect(x, 17, 20, 20));
        // The edit is 20 wide and the caption starts 4 pixels after it. Its width of 180 - 28 =
        // 152 leaves another 4 pixels before the next edit, and its height of 28 is meant for two
        // lines.
        QLabel* caption = makeBoxLabel(group, items[i].caption, QRect(x + 24, 13, kItemStep - 28, 28));
        setFontColor(caption, clBtnText());
    }
    return group;
}

// A navy-headed 2 x 4 grid: rows maxillary and mandibular; "1 yr or less" and "more than 1 yr" (teal),
// each with anterior and posterior, divided by a vertical bevel. `edits` are row by row.
QGroupBox* buildLossGroup(Ui& ui, QWidget* page, const char* name, const QString& title, int x,
                          const std::array<CountItem, 8>& edits)
{
    // Taller than the design's 87: the two-line column headings sit inside the frame, below the title,
    // with "Ant." and "Post." and the two rows under them.
    QGroupBox* group = makeGroup(page, name, title, QRect(x, 168, 236, 93));
    setFontColor(group, kClNavy);
    // The columns are, in order, anterior and posterior up to one year, then anterior and
    // posterior over one year. The wider step from 114 to 160 makes room for the dividing line at
    // 150.
    constexpr std::array kEditX{82, 114, 160, 192};
    constexpr int kHeadingTop = 16;
    // The vertical positions build on one another: headings at 16, "Ant." and "Post." at 43, the
    // rows at 57 and 74. The second row ends at 91 in a group 93 high, so a taller heading also
    // needs a taller group.
    constexpr int kSubHeadingTop = kHeadingTop + 27;
    constexpr std::array kRowY{kSubHeadingTop + 14, kSubHeadingTop + 31};
    // Gives captions the ordinary text colour in a group that was coloured as a whole, and returns
    // the label so that the call can be wrapped around its creation.
    const auto plain = [](QLabel* label) {
        setFontColor(label, clBtnText());
        return label;
    };
    for (int half = 0; half < 2; ++half) {
        // `half * 2` picks the first column of a half. The heading is 72 wide from 7 pixels before
        // it: 75 to 147 for the first half, whose middle, 111, is also the middle of the two edits
        // at 82 to 140.
        QLabel* heading = makeBoxLabel(
            group, half == 0 ? QStringLiteral("Less than/equal 1 yr") : QStringLiteral("Greater than 1 yr"),
            QRect(kEditX[half * 2] - 7, kHeadingTop, 72, 27), Qt::AlignCenter);
        setFontColor(heading, kClTeal);
        plain(makeBoxLabel(group, QStringLiteral("Ant."), QRect(kEditX[half * 2] - 3, kSubHeadingTop, 32, 14),
                           Qt::AlignCenter));
        plain(makeBoxLabel(group, QStringLiteral("Post."),
                           QRect(kEditX[half * 2 + 1] - 3, kSubHeadingTop, 32, 14), Qt::AlignCenter));
    }
    makeBevelLine(group, QRect(150, kHeadingTop + 2, 2, kRowY[1] + 17 - kHeadingTop - 2), QFrame::VLine);
    plain(makeLabel(group, QStringLiteral("Maxillary"), 8, kRowY[0] + 2));
    plain(makeLabel(group, QStringLiteral("Mandibular"), 8, kRowY[1] + 2));
    for (std::size_t i = 0; i < edits.size(); ++i)
        ui.*edits[i].edit = makeShownCount(group, edits[i].name, QRect(kEditX[i % 4], kRowY[i / 4], 26, 17));
    return group;
}

// Stacks three count groups, a check box and two loss grids without spare room: the groups start
// at 22, 65 and 108 and are 43 high, the check box fills 151 to 168, and the grids begin at 168. A
// change in one height moves everything below it.
void buildRestorativePage(Ui& ui, QWidget* page)
{
    ui.RestrtvChk = makeConsidered(page, "RestrtvChk", 6);
    makeSummaryHeading(page, 207, 2);

    ui.CariesGroup = buildCountGroup(
        ui, page, "CariesGroup", QStringLiteral("Caries"), 22,
        {{{&Ui::SurfCaries, "SurfCaries", QStringLiteral("Surfaces with Caries")},
          {&Ui::DDCCaries, "DDCCaries", QStringLiteral("Teeth with Deep Dentinal/Cemental Caries")},
          {&Ui::SurfRCARst, "SurfRCARst",
           QStringLiteral("Teeth with Recurring Caries Around Restorations")}}});
    ui.RestGroup = buildCountGroup(
        ui, page, "RestGroup", QStringLiteral("Restorations and Fractures"), 65,
        {{{&Ui::TotFracRst, "TotFracRst", QStringLiteral("Teeth with Fractured Restorations")},
          {&Ui::FractINRst, "FractINRst", QStringLiteral("Fractured Teeth in Need of Restoration")},
          {&Ui::RstOPMrgInt, "RstOPMrgInt",
           QStringLiteral("Teeth with Restorations with Poor Marginal Integrity")}}});
    ui.OtherRestGroup = buildCountGroup(
        ui, page, "OtherRestGroup", QStringLiteral("Other Problems"), 108,
        {{{&Ui::Periapcles, "Periapcles", QStringLiteral("Teeth with Periapical Abscess (Lesions)")},
          {&Ui::OpenCntact, "OpenCntact", QStringLiteral("Total Open Contacts")},
          {&Ui::NonFuncRst, "NonFuncRst", QStringLiteral("Total Non-Functional Teeth")}}});

    ui.ZeroChk = makeCheck(page, "ZeroChk", QStringLiteral("Verified above 0 values."), 175, 151);
    setFontColor(ui.ZeroChk, kClPurple);

    // The eight entries are read row by row, so the first four are maxillary and the last four
    // mandibular. An entry in the wrong place compiles and shows its count under a wrong heading.
    ui.PremLossGroup =
        buildLossGroup(ui, page, "PremLossGroup", QStringLiteral("Premature Loss of Primary Teeth"), 4,
                       {{{&Ui::MaxAntPLT1, "MaxAntPLT1", {}},
                         {&Ui::MaxPstPLT1, "MaxPstPLT1", {}},
                         {&Ui::MaxAntPGT1, "MaxAntPGT1", {}},
                         {&Ui::MaxPstPGT1, "MaxPstPGT1", {}},
                         {&Ui::ManAntPLT1, "ManAntPLT1", {}},
                         {&Ui::ManPstPLT1, "ManPstPLT1", {}},
                         {&Ui::ManAntPGT1, "ManAntPGT1", {}},
                         {&Ui::ManPstPGT1, "ManPstPGT1", {}}}});
    ui.MissTeethGroup = buildLossGroup(ui, page, "MissTeethGroup", QStringLiteral("Total Missing Teeth"), 244,
                                       {{{&Ui::MaxAntMLT1, "MaxAntMLT1", {}},
                                         {&Ui::MaxPstMLT1, "MaxPstMLT1", {}},
                                         {&Ui::MaxAntMGT1, "MaxAntMGT1", {}},
                                         {&Ui::MaxPstMGT1, "MaxPstMGT1", {}},
                                         {&Ui::ManAntMLT1, "ManAntMLT1", {}},
                                         {&Ui::ManPstMLT1, "ManPstMLT1", {}},
                                         {&Ui::ManAntMGT1, "ManAntMGT1", {}},
                                         {&Ui::ManPstMGT1, "ManPstMGT1", {}}}});
}

// ---- Page 7 "Perio" ------------------------------------------------------------------------------------

// Four quadrant controls, upper row UR, UL and lower row LR, LL, each with its caption on its left.
template <typename Control, typename Make>
void buildQuadrants(Ui& ui, const std::array<Control * Ui::*, 4>& members, const std::array<int, 2>& columnX,
                    const std::array<int, 2>& rowY, Make make)
{
    // Position q in this list, in `members` and in the callers' name tables means the same
    // quadrant. q % 2 selects the column and q / 2 the row, so LR, with q 2, takes columnX[0] and
    // rowY[1].
    const std::array<QString, 4> captions{QStringLiteral("UR"), QStringLiteral("UL"), QStringLiteral("LR"),
                                          QStringLiteral("LL")};
    for (std::size_t q = 0; q < 4; ++q)
        ui.*members[q] = make(q, captions[q], columnX[q % 2], rowY[q / 2]);
}

void buildPerioPage(Ui& ui, QWidget* page)
{
    ui.PerioChk = makeConsidered(page, "PerioChk", 7);
    ui.Label66 = named(makeSummaryHeading(page, 207, 5), "Label66");
    setFontColor(ui.Label66, kClBlack);
    // The label starts out with the text for a patient without a recent full exam. Its box, 98 to
    // 275, has the same centre as the wider hint line below, 15 to 358.
    ui.FullPerioLabel = named(makeBoxLabel(page, QStringLiteral("No Recent Full Perio Exam"),
                                           QRect(98, 26, 177, 13), Qt::AlignHCenter | Qt::AlignTop),
                              "FullPerioLabel");
    setFontColor(ui.FullPerioLabel, kClRed);
    ui.FullPerioLabel->setWordWrap(false);
    // Wider than the design's 291 so that the hint stays whole in a wider font; the centre is kept.
    ui.PerioDateLabel = named(
        makeBoxLabel(page, QStringLiteral("(To complete a full perio exam return to Pellara Perio Chart.)"),
                     QRect(15, 40, 343, 13), Qt::AlignHCenter | Qt::AlignTop),
        "PerioDateLabel");
    ui.PerioDateLabel->setWordWrap(false);

    ui.PlaqueGroup =
        makeGroup(page, "PlaqueGroup", QStringLiteral("Moderate to Heavy"), QRect(7, 58, 109, 105));
    makeLabel(ui.PlaqueGroup, QStringLiteral("Plaque Present"), 8, 15);
    const std::array<const char*, 4> plaqueNames{"PlqMaxRQd", "PlqMaxLQd", "PlqManRQd", "PlqManLQd"};
    // Wrapping the member pointers in std::array lets the compiler deduce the control type,
    // QCheckBox here and QComboBox for the bone loss below. The lambda captures by reference,
    // which is fine as it is called before this statement ends.
    buildQuadrants(ui, std::array{&Ui::PlqMaxRQd, &Ui::PlqMaxLQd, &Ui::PlqManRQd, &Ui::PlqManLQd}, {10, 56},
                   {32, 50}, [&](std::size_t q, const QString& caption, int x, int y) {
                       return makeLeftTextCheck(ui.PlaqueGroup, plaqueNames[q], caption, x, y);
                   });
    makeLabel(ui.PlaqueGroup, QStringLiteral("Status"), 8, 68);
    ui.PlaqueStatus = makeCombo(ui.PlaqueGroup, "PlaqueStatus", kStatusItems, QRect(6, 81, 97, kComboHeight));

    ui.BoneLossGroup =
        makeGroup(page, "BoneLossGroup", QStringLiteral("Amount of Bone Loss"), QRect(119, 58, 237, 105));
    const std::array<const char*, 4> boneNames{"BLosMaxRQd", "BLosMaxLQd", "BLosManRQd", "BLosManLQd"};
    buildQuadrants(ui, std::array{&Ui::BLosMaxRQd, &Ui::BLosMaxLQd, &Ui::BLosManRQd, &Ui::BLosManLQd},
                   {8, 122}, {30, 64}, [&](std::size_t q, const QString& caption, int x, int y) {
                       // A combo has no caption of its own, so the lambda creates a label at x and
                       // returns the combo 20 pixels to its right. The right column ends at 122 +
                       // 20 + 86 = 228, inside the 237-pixel group.
                       makeLabel(ui.BoneLossGroup, caption, x, y + 4);
                       return makeCombo(ui.BoneLossGroup, boneNames[q], kBoneLossItems,
                                        QRect(x + 20, y, 86, kComboHeight));
                   });

    ui.MobilityGroup = makeGroup(page, "MobilityGroup", QStringLiteral("Mobility"), QRect(359, 27, 117, 136));
    makeLabel(ui.MobilityGroup, QStringLiteral("Total # of Teeth with"), 8, 16);
    const std::array<CountItem, 4> mobility{{{&Ui::TotC1Mblty, "TotC1Mblty", QStringLiteral("Class I")},
                                             {&Ui::TotC2Mblty, "TotC2Mblty", QStringLiteral("Class II")},
                                             {&Ui::TotC3Mblty, "TotC3Mblty", QStringLiteral("Class III")},
                                             {&Ui::TotC4Mblty, "TotC4Mblty", QStringLiteral("Class IV")}}};
    for (std::size_t i = 0; i < mobility.size(); ++i) {
        const int y = 34 + static_cast<int>(i) * 24;
        // The four mobility counts carry tag 32 and take two characters, as do the two tooth
        // counts under "Other Problems"; the pocket depth total carries 999 and takes three. Tag
        // and length have to be changed together.
        ui.*mobility[i].edit = makePerioCount(ui.MobilityGroup, mobility[i].name, 12, y, 32, 2);
        makeLabel(ui.MobilityGroup, mobility[i].caption, 42, y + 4);
    }

    ui.PocketDepthGroup =
        makeGroup(page, "PocketDepthGroup", QStringLiteral("Pocket Depths >= 4mm"), QRect(7, 166, 242, 85));
    ui.PcktDepth = makePerioCount(ui.PocketDepthGroup, "PcktDepth", 8, 20, 999, 3);
    makeBoxLabel(ui.PocketDepthGroup,
                 QStringLiteral("Total Diseased Periodontal Pocket Depths (Greater Than or Equal to 4mm)"),
                 QRect(38, 15, 200, 30));
    makeLabel(ui.PocketDepthGroup, QStringLiteral("Status ( >= 4mm )"), 8, 58);
    ui.PckDepth4Status =
        makeCombo(ui.PocketDepthGroup, "PckDepth4Status", kStatusItems, QRect(126, 54, 100, kComboHeight));

    ui.OtherPerioGroup =
        makeGroup(page, "OtherPerioGroup", QStringLiteral("Other Problems"), QRect(252, 166, 224, 85));
    ui.TotalBleed = makePerioCount(ui.OtherPerioGroup, "TotalBleed", 8, 20, 32, 2);
    makeBoxLabel(ui.OtherPerioGroup, QStringLiteral("Total # of Teeth that Bleed on Probing"),
                 QRect(38, 15, 180, 30));
    ui.TotLosGva = makePerioCount(ui.OtherPerioGroup, "TotLosGva", 8, 53, 32, 2);
    makeBoxLabel(ui.OtherPerioGroup, QStringLiteral("Total # of Teeth with Loss of Attached Gingiva"),
                 QRect(38, 48, 180, 30));
}

// ---- Menu ----------------------------------------------------------------------------------------------

QAction* addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {})
{
    // The menu owns the action. In captions a single & marks the access key and && shows a plain
    // ampersand, as in "Today && Refresh".
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    // The default argument is an empty key sequence, which leaves the item without a shortcut.
    action->setShortcut(shortcut);
    return action;
}

QAction* addSeparator(QMenu* menu, const char* name)
{
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QString::fromLatin1(name));
    return separator;
}

QMenu* addMenu(QMenuBar* bar, const char* name, const QString& caption)
{
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

// Creates the menu bar with its items, names and initial check marks but connects nothing to them.
// It must run before the layout in setupUi, which takes the bar over and uses its height for the
// size of the window.
void buildMenu(Ui& ui, QDialog* form)
{
    ui.MainMenu1 = named(new QMenuBar(form), "MainMenu1");

    ui.File1 = addMenu(ui.MainMenu1, "File1", QStringLiteral("&File"));
    ui.NewExam1 = addItem(ui.File1, "NewExam1", QStringLiteral("&All New Exam..."));
    ui.NewPrevMItem = addItem(ui.File1, "NewPrevMItem", QStringLiteral("&New Exam w/ Previous Data..."));
    ui.LoadExam1 = addItem(ui.File1, "LoadExam1", QStringLiteral("&Open Existing Exam..."),
                           QKeySequence(Qt::CTRL | Qt::Key_O));
    ui.SaveExamMItem =
        addItem(ui.File1, "SaveExamMItem", QStringLiteral("&Save Exam"), QKeySequence(Qt::CTRL | Qt::Key_S));
    ui.N3 = addSeparator(ui.File1, "N3");
    ui.DeleteMItem = addItem(ui.File1, "DeleteMItem", QStringLiteral("&Delete Exam..."));
    ui.N2 = addSeparator(ui.File1, "N2");
    ui.VeiwEditNotesMItem =
        addItem(ui.File1, "VeiwEditNotesMItem", QStringLiteral("&View/Edit Clinical Notes..."));
    ui.PrintExamRecMItem = addItem(ui.File1, "PrintExamRecMItem", QStringLiteral("&Print Exam Info..."),
                                   QKeySequence(Qt::CTRL | Qt::Key_P));
    ui.SetupPrinterMItem = addItem(ui.File1, "SetupPrinterMItem", QStringLiteral("Se&tup Printer..."));
    ui.N4 = addSeparator(ui.File1, "N4");
    ui.Exit1 = addItem(ui.File1, "Exit1", QStringLiteral("E&xit"));

    ui.RefreshPulldownMItem = addMenu(ui.MainMenu1, "RefreshPulldownMItem", QStringLiteral("&Refresh"));
    ui.ChangeTodayMItem = addItem(ui.RefreshPulldownMItem, "ChangeTodayMItem",
                                  QStringLiteral("&Change Exam Date to Today && Refresh..."));
    ui.ChangeTodayMItem->setStatusTip(
        QStringLiteral("Change Exam (end) Date to Today and Refresh Exam Info"));
    ui.RefreshMItem = addItem(ui.RefreshPulldownMItem, "RefreshMItem", QStringLiteral("&Refresh"));

    ui.PerscriptionsMItem = addMenu(ui.MainMenu1, "PerscriptionsMItem", QStringLiteral("P&rescriptions"));
    // A menu's entry in the bar is its menuAction, so this is what has to be hidden; hiding the
    // QMenu itself would affect just its popup. The menu gets no items here, and its entry must be
    // made visible again if it is to be used.
    ui.PerscriptionsMItem->menuAction()->setVisible(false);

    // An action placed directly on the bar, without a popup: a click on "Provider" triggers it at
    // once.
    ui.ProviderMItem = ui.MainMenu1->addAction(QStringLiteral("&Provider"));
    ui.ProviderMItem->setObjectName(QStringLiteral("ProviderMItem"));

    ui.Options1 = addMenu(ui.MainMenu1, "Options1", QStringLiteral("&Options"));
    ui.StartupNewMItem = addItem(ui.Options1, "StartupNewMItem", QStringLiteral("Startup - &All New Exam"));
    ui.StartupNewPrevMItem =
        addItem(ui.Options1, "StartupNewPrevMItem", QStringLiteral("Startup - &New Exam w/ Previous Data"));
    // The exclusive group makes the two startup choices act like radio buttons: checking one
    // clears the other. "All New Exam" is the choice checked at the start, until something else
    // sets it.
    auto* startup = new QActionGroup(ui.Options1);
    startup->setExclusive(true);
    for (QAction* option : {ui.StartupNewMItem, ui.StartupNewPrevMItem}) {
        option->setCheckable(true);
        startup->addAction(option);
    }
    ui.StartupNewMItem->setChecked(true);
    ui.N5 = addSeparator(ui.Options1, "N5");
    ui.ADACodesMItem =
        addItem(ui.Options1, "ADACodesMItem", QStringLiteral("&Pellara Conditions && ADA Codes..."));
    ui.N6 = addSeparator(ui.Options1, "N6");
    ui.ZoomMItem = ui.Options1->addMenu(QStringLiteral("&Zoom"));
    ui.ZoomMItem->setObjectName(QStringLiteral("ZoomMItem"));
    ui.ZoomInMItem = addItem(ui.ZoomMItem, "ZoomInMItem", QStringLiteral("Zoom &In"));
    // Two key sequences, because on many keyboards plus is the shifted equals key and Ctrl with
    // that key pressed alone arrives as Ctrl+Equal. addItem takes a single shortcut, so the pair
    // is set afterwards.
    ui.ZoomInMItem->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ui.ZoomOutMItem = addItem(ui.ZoomMItem, "ZoomOutMItem", QStringLiteral("Zoom &Out"),
                              QKeySequence(Qt::CTRL | Qt::Key_Minus));
    ui.N7 = addSeparator(ui.ZoomMItem, "N7");
    auto* levels = new QActionGroup(ui.ZoomMItem);
    levels->setExclusive(true);
    // The items come from the same list of levels that wellnessAboutIcon draws its pictures for,
    // so a new level appears in the menu and gets its own picture without a change here.
    for (int percent : platform::zoomLevels()) {
        QAction* level = ui.ZoomMItem->addAction(QStringLiteral("&%1 %").arg(percent));
        level->setObjectName(QStringLiteral("Zoom%1MItem").arg(percent));
        // The percentage is stored in the action, so a handler can read it from there instead of
        // parsing the caption. The object name contains it as well, for example Zoom100MItem.
        level->setData(percent);
        level->setCheckable(true);
        // The form is built at its design size, so 100 percent is the checked level, and Ctrl+0
        // goes to the same item. If the list of levels had no 100, no level would be checked and
        // the shortcut would not exist.
        level->setChecked(percent == 100);
        if (percent == 100)
            level->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
        levels->addAction(level);
        // Kept in the order of zoomLevels(), so index i here is level i there. The list is
        // appended to and not cleared, one more reason to run setupUi once per object.
        ui.ZoomLevelMItems << level;
    }

    ui.Help1 = addMenu(ui.MainMenu1, "Help1", QStringLiteral("&Help"));
    ui.Contents1 = addItem(ui.Help1, "Contents1", QStringLiteral("&Contents..."));
    ui.N1 = addSeparator(ui.Help1, "N1");
    ui.ClAboutMItem = addItem(ui.Help1, "ClAboutMItem", QStringLiteral("&About Clinical Record..."));
}

void setHeaderTabOrder(const Ui& ui)
{
    // The date panels hold no focusable control; the alerts memo stands for its group.
    const std::array<QWidget*, 8> chain{ui.ExamType,         ui.TxNotesMemo,       ui.TxEditBtn,
                                        ui.WellnessAboutBtn, ui.CalculateIndex,    ui.ViewIndex,
                                        ui.PatMedAlert,      ui.ExamTabbedNotebook};
    // setTabOrder places the second widget directly after the first, so the chain has to be linked
    // from its start to its end; linking the pairs in another order could pull apart those already
    // set.
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

} // namespace

// Builds the whole form in a fixed order: font, menu, scroll area with the client, header with the
// empty notebook, pages, tab order, spoken names. Each stage uses widgets or fonts from those
// before it. Widgets belong to their Qt parents and the members just point to them, so they become
// invalid when the form is destroyed.
void ClExamFormUi::setupUi(QDialog* form)
{
    form->setObjectName(QStringLiteral("ClExamForm"));
    form->setWindowTitle(QStringLiteral("Clinical Record - Name [Provider] <end date> (NEW)"));
    // CustomizeWindowHint switches off the default set of title bar features, so each wanted one
    // has to be listed. Changing window flags hides a visible window, which is why this belongs
    // here, before the form is shown.
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // Set before the first child is created: captions and check boxes are sized from their font
    // while they are built, and a different font set later would not resize them.
    form->setFont(platform::uiFont());
    form->setSizeGripEnabled(true);

    buildMenu(*this, form);
    // The client keeps its designed size (times the zoom); the window around it can be any size.
    clientArea = new QScrollArea(form);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    clientArea->setFrameShape(QFrame::NoFrame);
    clientArea->setFocusPolicy(Qt::NoFocus);
    clientArea->setAlignment(Qt::AlignCenter);
    // The scroll area leaves the client's size alone: in a smaller window scroll bars appear, and
    // in a larger one the client is centred by the alignment above.
    clientArea->setWidgetResizable(false);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it. That happens before buildHeader so that the controls are measured inside the form.
    client = new QWidget;
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(kClientWidth, kClientHeight);
    clientArea->setWidget(client);

    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(clientArea);
    // The first height is the client's 425 plus the menu bar, so that the whole client fits
    // without scroll bars. The menu items must exist by now, or the bar's size hint would be too
    // small.
    form->resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());

    buildHeader(*this, client);

    const std::array<QString, 8> captions{QStringLiteral("Pain"),     QStringLiteral("Oral Path"),
                                          QStringLiteral("Habits"),   QStringLiteral("TMD"),
                                          QStringLiteral("Cosmetic"), QStringLiteral("Occl."),
                                          QStringLiteral("Restor."),  QStringLiteral("Perio")};
    // One order is used four times and must stay the same: the captions above, the pages here, the
    // build calls below and the page numbers passed to makeConsidered.
    std::array<QWidget*, 8> pages{};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i] = new QWidget;
        // The pages are added while still empty and filled afterwards, so that their captions are
        // not measured on a page that stands alone outside the form.
        ExamTabbedNotebook->addTab(pages[i], captions[i]);
    }

    buildPainPage(*this, pages[0]);
    buildOralPathPage(*this, pages[1]);
    buildHabitsPage(*this, pages[2]);
    buildTmdPage(*this, pages[3]);
    buildCosmeticPage(*this, pages[4]);
    buildOcclusionPage(*this, pages[5]);
    buildRestorativePage(*this, pages[6]);
    buildPerioPage(*this, pages[7]);

    // Runs after the pages are built because creating widgets adds them to the tab chain. Inside
    // the pages the order of creation stays in force.
    setHeaderTabOrder(*this);
    ExamTabbedNotebook->setCurrentIndex(0);

    // Names a screen reader speaks: each page's controls from the captions around them, then the header's.
    for (QWidget* page : pages)
        platform::nameInputControls(page);
    platform::nameInputControls(client);
}
