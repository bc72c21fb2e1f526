// The exam form's pages: the mapping between the exam record and the controls, and the rules that tie
// the controls of a page together (Considered boxes, zero values, perio statuses, ranges, pictures).
#include "cl_exam.h"

#include "codec.h"
#include "exam_codes.h"
#include "exam_errors.h"
#include "form_support.h"
#include "messagebox.h"
#include "short_date.h"
#include "ui_colours.h"
#include "value_limits.h"
#include "zoom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <type_traits>

using formsupport::BannerText;
using formsupport::uiText;

namespace {

// Indexed by page number, in the same order as kConsideredNames and the bits of m_consideredMask.
// SetPageConsidered rebuilds a tab's text from here and adds "*" when the page is considered, so
// the caption on the tab itself is not where the plain text is kept.
const QStringList kPageCaptions = {QStringLiteral("Pain"),     QStringLiteral("Oral Path"),
                                   QStringLiteral("Habits"),   QStringLiteral("TMD"),
                                   QStringLiteral("Cosmetic"), QStringLiteral("Occl."),
                                   QStringLiteral("Restor."),  QStringLiteral("Perio")};

// These are object names, looked up by findControls. Their order is the index into
// StoredExam::pain, so moving a name would show and save a value under another control.
const char* const kPainNames[] = {"MaxPosDen", "MaxAntDen", "ManPosDen", "ManAntDen",
                                  "MaxPosMuc", "MaxAntMuc", "ManPosMuc", "ManAntMuc",
                                  "MaxPosMyo", "MaxAntMyo", "ManPosMyo", "ManAntMyo"};
// A cosmetic box's object name is column then row, such as "MaxP" + "Morph". The boxes are listed
// row by row, so the index in StoredExam::cosmetic is row * 4 + column: row 1, column 1 is
// "MaxAMalign" at index 5, and 6 rows of 4 give the 24 entries.
const char* const kCosmeticRows[] = {"Morph", "Malign", "Diast", "MTeeth", "FTeeth", "Unrest"};
const char* const kCosmeticColumns[] = {"MaxP", "MaxA", "ManP", "ManA"};
const char* const kStainNames[] = {"MaxPStains", "MaxAStains", "ManPStains", "ManAStains"};
// The order is the index into StoredExam::restorativeCounts, 25 in all. "SurfCaries" stands at
// index 16, where kFirstWatchedCount begins, so a name inserted before it would shift both the
// record mapping and the watched range.
const char* const kRestorativeNames[] = {
    "MaxPstPGT1", "MaxAntPGT1", "ManPstPGT1",  "ManAntPGT1", "MaxPstPLT1", "MaxAntPLT1", "ManPstPLT1",
    "ManAntPLT1", "MaxPstMGT1", "MaxAntMGT1",  "ManPstMGT1", "ManAntMGT1", "MaxPstMLT1", "MaxAntMLT1",
    "ManPstMLT1", "ManAntMLT1", "SurfCaries",  "DDCCaries",  "Periapcles", "SurfRCARst", "NonFuncRst",
    "FractINRst", "TotFracRst", "RstOPMrgInt", "OpenCntact"};
// The last nine restorative counts are the ones the zero-value rule watches.
constexpr int kFirstWatchedCount = 16;
const char* const kPlaqueNames[] = {"PlqMaxRQd", "PlqMaxLQd", "PlqManRQd", "PlqManLQd"};
const char* const kBoneLossNames[] = {"BLosMaxRQd", "BLosMaxLQd", "BLosManRQd", "BLosManLQd"};
// The Perio page's counts in record order (+345 to +357); also the order of the page check.
const char* const kPerioCountNames[] = {"TotalBleed", "PcktDepth",  "TotLosGva", "TotC1Mblty",
                                        "TotC2Mblty", "TotC3Mblty", "TotC4Mblty"};
// The position is the page number: GatherPage stores box p in considered[p], and
// SetAllTabsConsidered hands box p to page p.
const char* const kConsideredNames[] = {"PainChk",     "OrlPathChk",   "HabitsChk",  "TMDChk",
                                        "CosmeticChk", "OcclusionChk", "RestrtvChk", "PerioChk"};
// gatherOcclusion and showOcclusion address these four combos by fixed index 0 to 3, so the order
// here must match the fields named there.
const char* const kLevelNames[] = {"MalFuncPat", "MalFuncPro", "MalAestPat", "MalAestPro"};
// Each row gives one oralPath entry: the present box, the biopsy box and the morbidity combo, in
// that order, because findControls casts each column to its control type.
const char* const kOralPathRows[][3] = {{"OPDevlmpnt", "OPDevlBpsy", "OPDevlMrbd"},
                                        {"OPSystemic", "OPSystBpsy", "OPSystMrbd"},
                                        {"OPSurface", "OPSurfBpsy", "OPSurfMrbd"},
                                        {"OPDeep", "OPDeepBpsy", "OPDeepMrbd"}};
// Name stems of the habit rows. findControls adds a suffix for each of the three state buttons and
// for the note edit; the position is the index into StoredExam::intramural, as it is for
// extramural in the next table.
const char* const kIntramuralRows[] = {"ClenchTeeth",   "BiteCheek",       "TongueThrust",
                                       "MouthBreather", "BulemiaAnorexia", "IntramuralOther"};
const char* const kExtramuralRows[] = {"Cigar",       "Pipe",          "BiteNails", "SmklessTobacco",
                                       "ThumbFinger", "ToothpickStim", "ChewGum",   "ExtramuralOther"};

// The habit note edits and the location edits hold 20 characters.
constexpr int kShortTextLimit = 20;
// Counted in stored characters, so a line break kept as CR LF takes two of them.
constexpr int kMemoLimit = 3999;
constexpr int kMedicalAlertLimit = 100;

constexpr uint8_t boolByte(bool value)
{
    // Reading back tests for nonzero, so a true byte other than kBoolTrue in a loaded record still
    // shows as ticked and becomes kBoolTrue when its page is gathered.
    return value ? kBoolTrue : 0;
}

// Memo texts are shown with the editor's own line ends; CR LF and a bare LF (as another program may
// store it) both end a line.
QString memoFromRecord(const QString& stored)
{
    // Folding both kinds of break into LF matches what QPlainTextEdit::toPlainText gives back,
    // which lets gatherMemo compare the editor's text with the record's.
    QString text = stored;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// How a memo stores its line breaks, kept on the memo when it shows a stored text: CR LF, unless the text
// it was given would not fit its field with CR LF breaks (a text another program stored with bare LF
// breaks, near the limit); then the text keeps bare LF breaks, so that what fitted its record still does.
constexpr char kStoredBreakProperty[] = "storedLineBreak";

QString storedBreakOf(const QPlainTextEdit* memo)
{
    // A memo that showMemo has not filled carries no property and counts as CR LF, the longer of
    // the two breaks.
    const QVariant stored = memo->property(kStoredBreakProperty);
    return stored.isValid() ? stored.toString() : QStringLiteral("\r\n");
}

// The characters a memo text takes in its record field, each line break counted as it will be stored.
qsizetype storedMemoLength(const QString& text, qsizetype breakLength)
{
    // For "a", a break and "b", text.size() is 3; with CR LF the result is 3 + 1 * (2 - 1) = 4,
    // with a bare LF it stays 3.
    return text.size() + text.count(QLatin1Char('\n')) * (breakLength - 1);
}

// Shows a stored text in a memo of `limit` stored characters. Bare LF breaks are read as CR LF once,
// here, so that the limit counts what a save will store; a text that fits its field is never cut.
void showMemo(QPlainTextEdit* memo, const QString& stored, int limit)
{
    const QString shown = memoFromRecord(stored);
    // Example with a limit of 3999: a text of 3990 characters, 20 of them breaks, would need 3990
    // + 20 = 4010 with CR LF, so it keeps bare LF and its 3990 characters fit.
    const bool fitsWithCrLf = storedMemoLength(shown, 2) <= limit;
    // The property must be set before the text: setPlainText raises textChanged, and the handler
    // from limitMemo reads the property to decide whether to cut. With the previous text's break
    // style it could cut a text that fits.
    memo->setProperty(kStoredBreakProperty, fitsWithCrLf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    memo->setPlainText(shown);
}

// Gathers a memo into its field; a text the user did not change keeps its stored bytes exactly.
template <std::size_t N> void gatherMemo(char (&field)[N], const QPlainTextEdit* memo)
{
    const QString shown = memo->toPlainText();
    // The comparison is made in the shown form, so a record that mixes CR LF and bare LF is left
    // alone until the user really edits it. Without this return, merely visiting the page would
    // rewrite its breaks and make the exam look changed.
    if (shown == memoFromRecord(uiText(field)))
        return;
    QString stored = shown;
    // An edited text gets one break style throughout, the one showMemo chose and limitMemo counted
    // with, so the stored length is the length that was checked against the limit.
    stored.replace(QStringLiteral("\n"), storedBreakOf(memo));
    setUiText(field, stored);
}

// The longest start of the text that fits `limit` stored characters.
qsizetype memoFitLength(const QString& text, int limit, qsizetype breakLength)
{
    // A break is counted whole, so the cut cannot fall inside a CR LF. With limit 4 and
    // two-character breaks, "abc", break, "d" counts 3, then 5, and gives 3; "ab", break, "cd"
    // counts 2, 4, then 5, and gives 3, the break included.
    qsizetype stored = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        stored += text.at(i) == QLatin1Char('\n') ? breakLength : 1;
        if (stored > limit)
            return i;
    }
    return text.size();
}

// Memos have no length limit of their own: cut what goes beyond it as it is typed or pasted, counted as
// it will be stored, so that everything the memo holds also fits its record field.
void limitMemo(QPlainTextEdit* memo, int limit)
{
    memo->setProperty("maxLength", limit);
    // The handler sees the text after the change and cuts at its end, so typing in the middle of a
    // full memo pushes out the last characters, not the new ones.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, limit] {
        const QString text = memo->toPlainText();
        const qsizetype breakLength = storedBreakOf(memo).size();
        if (storedMemoLength(text, breakLength) <= limit)
            return;
        // setPlainText below raises textChanged again; the block keeps this handler from
        // re-entering itself.
        const QSignalBlocker block(memo);
        QTextCursor cursor = memo->textCursor();
        const qsizetype fit = memoFitLength(text, limit, breakLength);
        // The caret is read before setPlainText, which puts it back to the start, and is held
        // within the shortened text because a position past the end is not valid.
        const int position = static_cast<int>(std::min<qsizetype>(cursor.position(), fit));
        memo->setPlainText(text.left(fit));
        cursor = memo->textCursor();
        cursor.setPosition(position);
        memo->setTextCursor(cursor);
    });
}

// "As a whole number": a text that is not one counts as 0.
int wholeNumber(const QString& text)
{
    // The forgiving counterpart of StrToInt, for rules that run while the user is still typing: an
    // empty edit, a lone "-" or a number too large for an int gives 0 instead of an exception.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

void setTextColour(QWidget* control, bool enabled)
{
    setFontColor(control, enabled ? clWindowText() : clGrayText());
}

// Enables a control and, when it shows text the rules colour, its text colour with it.
void enableWithColour(QWidget* control, bool enabled)
{
    control->setEnabled(enabled);
    setTextColour(control, enabled);
}

} // namespace

int StrToInt(const QString& text)
{
    // Empty text and numbers outside the range of int fail as letters do. The exception carries
    // the text as typed, blanks included, so the message quotes what the user sees.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(text);
    return value;
}

// ---- Set-up ---------------------------------------------------------------------------------------

void TClExamForm::findControls()
{
    // Every named object below the form, from one walk of the tree (a lookup per control walks it each
    // time); a name that two objects carry is looked up as before, which gives the first of them.
    QHash<QString, QObject*> named;
    // The names found more than once. Duplicates are normal in a Qt tree, since inner widgets such
    // as the line edit of a spin box carry the same name in each one.
    QSet<QString> twice;
    for (QObject* object : findChildren<QObject*>()) {
        const QString name = object->objectName();
        if (name.isEmpty())
            continue;
        if (named.contains(name))
            twice.insert(name);
        else
            named.insert(name, object);
    }
    auto find = [&](const QString& name, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        // Both ways give null when the name is missing or belongs to another type. For a shared
        // name findChild also filters by type, which the single entry in the hash could not do.
        return twice.contains(name) ? findChild<T*>(name) : qobject_cast<T*>(named.value(name));
    };
    auto combo = [&](const char* name) {
        return find(QLatin1String(name), static_cast<QComboBox*>(nullptr));
    };
    auto box = [&](const char* name) { return find(QLatin1String(name), static_cast<QCheckBox*>(nullptr)); };
    auto edit = [&](const char* name) { return find(QLatin1String(name), static_cast<QLineEdit*>(nullptr)); };
    auto habitRow = [&](const char* row) {
        // For the row "Cigar" this finds "CigarNoCM", "CigarPforCM", "CigarCM" and "CigarNote". A
        // button's position in states is the number stored as the entry's state, so the suffix
        // order is part of the record format.
        HabitControls controls;
        const char* const suffixes[] = {"NoCM", "PforCM", "CM"};
        for (size_t i = 0; i < controls.states.size(); ++i)
            controls.states[i] =
                find(QLatin1String(row) + QLatin1String(suffixes[i]), static_cast<QRadioButton*>(nullptr));
        controls.note = find(QLatin1String(row) + QLatin1String("Note"), static_cast<QLineEdit*>(nullptr));
        return controls;
    };
    // The lists are appended to and not cleared first, so this method is meant to run once per
    // form; a second run would list each control twice.
    for (const char* row : kIntramuralRows)
        m_intramuralRows << habitRow(row);
    for (const char* row : kExtramuralRows)
        m_extramuralRows << habitRow(row);
    for (const char* name : kPainNames)
        m_painCombos << combo(name);
    // Rows outside and columns inside give the index row * 4 + column that the record uses;
    // swapping the loops would mix up the stored boxes.
    for (const char* row : kCosmeticRows)
        for (const char* column : kCosmeticColumns)
            m_cosmeticBoxes << box(QByteArray(column).append(row).constData());
    for (const char* name : kStainNames)
        m_stainCombos << combo(name);
    for (const char* name : kRestorativeNames)
        m_restorativeEdits << edit(name);
    for (const char* name : kPlaqueNames)
        m_plaqueBoxes << box(name);
    for (const char* name : kBoneLossNames)
        m_boneLossCombos << combo(name);
    for (const char* name : kPerioCountNames)
        m_perioCountEdits << edit(name);
    for (const char* name : kConsideredNames)
        m_consideredBoxes << box(name);
    for (const char* name : kLevelNames)
        m_levelCombos << combo(name);
    for (const auto& row : kOralPathRows) {
        m_oralPathPresent << box(row[0]);
        m_oralPathBiopsy << box(row[1]);
        m_oralPathMorbidity << combo(row[2]);
    }
    auto all = [](const auto& list) {
        return std::all_of(list.begin(), list.end(), [](auto* c) { return c; });
    };
    // A control renamed in the form but not in the tables stops here in a build with asserts.
    // Without asserts the expression is not evaluated, and the null would first show where the
    // control is used. Habit rows are not part of this check.
    Q_ASSERT(all(m_painCombos) && all(m_cosmeticBoxes) && all(m_stainCombos) && all(m_restorativeEdits) &&
             all(m_plaqueBoxes) && all(m_boneLossCombos) && all(m_perioCountEdits) &&
             all(m_consideredBoxes) && all(m_levelCombos) && all(m_oralPathPresent) &&
             all(m_oralPathBiopsy) && all(m_oralPathMorbidity));
}

// Ties signals to handlers. findControls has to come first, because the loops below run over the
// lists it fills; with empty lists they would connect nothing and report nothing.
void TClExamForm::connectHandlers()
{
    findControls();
    connectSavingCommands();
    connectWellnessCommands();
    connectPrintCommands();
    connectViewCommands();
    for (QCheckBox* box : m_consideredBoxes) {
        // These two pages have conditions to meet before they may be considered, so their boxes go
        // through a check that can take the tick back. Both checks end in ConsiderClick, which the
        // other boxes call directly.
        if (box == ui.RestrtvChk)
            connect(box, &QCheckBox::toggled, this, [this] { RestrtvChkClick(); });
        else if (box == ui.PerioChk)
            connect(box, &QCheckBox::toggled, this, [this] { PerioChkClick(); });
        else
            connect(box, &QCheckBox::toggled, this, [this, box] { ConsiderClick(box); });
    }
    for (QCheckBox* box : m_plaqueBoxes)
        connect(box, &QCheckBox::toggled, this, [this] { PlaqueClick(); });
    // Combos answer the user's choice only, as their change events do.
    connect(ui.PlaqueStatus, &QComboBox::activated, this, [this] { PlaqueStatusChange(); });
    connect(ui.PckDepth4Status, &QComboBox::activated, this, [this] { PckDepth4StatusChange(); });
    // Pocket depth has its own handler because its value also drives PckDepth4Status; the other
    // counts get a range check only. All of them get the event filter, which checks again when the
    // user leaves the edit.
    for (QLineEdit* edit : m_perioCountEdits) {
        if (edit == ui.PcktDepth)
            connect(edit, &QLineEdit::textChanged, this, [this] { PcktDepthChange(); });
        else
            connect(edit, &QLineEdit::textChanged, this, [this, edit] { EditChange(edit); });
        edit->installEventFilter(this);
    }
    connect(ui.OverbiteSpin, &QSpinBox::valueChanged, this, [this] { OverbiteSpinChange(); });
    connect(ui.OverjetSpin, &QSpinBox::valueChanged, this, [this] { OverjetSpinChange(); });
    // The guard gathers the page being left into m_exam, and currentChanged then fills the page
    // being entered from m_exam. The record, not the controls, therefore carries the state from
    // page to page.
    ui.ExamTabbedNotebook->setChangeGuard(
        [this](int from, int to) { return ExamTabbedNotebookPageChange(from, to); });
    connect(ui.ExamTabbedNotebook, &QTabWidget::currentChanged, this,
            [this](int page) { ExamTabbedNotebookPageChanged(page); });

    connect(ui.Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(ui.ClAboutMItem, &QAction::triggered, this, [this] { ClAboutMItemClick(); });
}

void TClExamForm::SetEditLimits()
{
    limitMemo(ui.PatMedAlert, kMedicalAlertLimit);
    for (const HabitControls& row : m_intramuralRows)
        row.note->setMaxLength(kShortTextLimit);
    for (const HabitControls& row : m_extramuralRows)
        row.note->setMaxLength(kShortTextLimit);
    ui.SofTisAberLoc->setMaxLength(kShortTextLimit);
    ui.SkeltlAberLoc->setMaxLength(kShortTextLimit);
    limitMemo(ui.TxNotesMemo, kMemoLimit);
    limitMemo(ui.TMDSymptomsMemo, kMemoLimit);
}

// ---- Record <-> controls ----------------------------------------------------------------------------

void TClExamForm::GatherHabit(HabitEntry& entry, const HabitControls& row, int16_t& highest)
{
    // State 0 stands when no button is checked, the same value as the first button. highest is a
    // running maximum over the group: states 0, 2, 1 leave it at 2. The caller has to zero it
    // before the first row, or an old maximum would survive.
    int16_t state = 0;
    for (int16_t i = 0; i < 3; ++i) {
        const QRadioButton* button = row.states[size_t(i)];
        if (button && button->isChecked()) {
            state = i;
            break;
        }
    }
    entry.state = state;
    if (row.note)
        setUiText(entry.note, row.note->text());
    if (highest < state)
        highest = state;
}

void TClExamForm::ShowHabit(const HabitEntry& entry, const HabitControls& row, int16_t& highest)
{
    // A stored state outside 0 to 2 is shown as 0, which also keeps the array index in range. The
    // entry is const, so the odd value stays in the record until GatherHabit writes the shown
    // state.
    const int16_t state = entry.state >= 0 && entry.state <= 2 ? entry.state : 0;
    if (QRadioButton* button = row.states[size_t(state)])
        button->setChecked(true);
    if (row.note)
        row.note->setText(uiText(entry.note));
    if (highest < state)
        highest = state;
}

// Text that is not a number has two outcomes. Normally the exception goes on to the caller, such
// as the page change, which shows it and stays on the page; while m_keepCountsNotNumbers is set,
// the value already in the record is kept instead.
int16_t TClExamForm::gatherCount(const QLineEdit* edit, int16_t kept) const
{
    try {
        return static_cast<int16_t>(StrToInt(edit->text()));
    } catch (const EConvertError&) {
        if (!m_keepCountsNotNumbers)
            throw;
        return kept;
    }
}

// Copies the controls of one page, or of a run of pages by recursion, into the record. It checks
// no ranges: callers run ValidatePage first where that matters. A count that is not a number can
// throw out of the middle, after earlier fields have been written.
void TClExamForm::GatherPage(ExamRecord& record, int page)
{
    StoredExam& e = record.exam;
    if (page == kPageAll || page == kPageNotebook) {
        const int last = lastPageOf(page);
        for (int p = 0; p <= last; ++p)
            GatherPage(record, p);
        return;
    }
    // The header also passes through here but has no Considered box, so its page code must not
    // reach the array.
    if (page >= 0 && page < kPageCount)
        e.considered[page] = boolByte(m_consideredBoxes[page]->isChecked());
    switch (page) {
    case 0:
        // What is stored is a code made from the list position, and UpdateControls reverses it
        // with DecodePain. The order of the combo's items therefore has to stay in step with that
        // pair of functions.
        for (int i = 0; i < 12; ++i)
            e.pain[i] = EncodePain(m_painCombos[i]->currentIndex());
        break;
    case 1:
        for (int i = 0; i < 4; ++i) {
            e.oralPath[i].present = boolByte(m_oralPathPresent[i]->isChecked());
            e.oralPath[i].biopsy = boolByte(m_oralPathBiopsy[i]->isChecked());
            e.oralPath[i].morbidity = EncodeLevel(m_oralPathMorbidity[i]->currentIndex());
        }
        e.opToothRelated = boolByte(ui.OPToothRel->isChecked());
        e.unerupted = gatherCount(ui.OPUnerupt, e.unerupted);
        e.unerupted3M = gatherCount(ui.OPUnerup3M, e.unerupted3M);
        break;
    case 2:
        // Zeroed first because GatherHabit only ever raises it; lowering a habit would otherwise
        // leave the old maximum in the record.
        e.intramuralHighest = 0;
        for (int i = 0; i < 6; ++i)
            GatherHabit(e.intramural[i], m_intramuralRows[i], e.intramuralHighest);
        e.extramuralHighest = 0;
        for (int i = 0; i < 8; ++i)
            GatherHabit(e.extramural[i], m_extramuralRows[i], e.extramuralHighest);
        break;
    case 3:
        setText(e.tmdDiagnosis, EncodeTreatability(ui.TMDDiagnosis->itemIndex()));
        gatherMemo(record.tmdSymptoms, ui.TMDSymptomsMemo);
        break;
    case 4:
        for (int i = 0; i < 24; ++i)
            e.cosmetic[i] = boolByte(m_cosmeticBoxes[i]->isChecked());
        for (int i = 0; i < 4; ++i)
            e.stains[i] = static_cast<int16_t>(m_stainCombos[i]->currentIndex());
        setText(e.softTissueAber, EncodeTreatability(ui.SofTisAber->currentIndex()));
        setUiText(e.softTissueAberLoc, ui.SofTisAberLoc->text());
        setText(e.skeletalAber, EncodeTreatability(ui.SkeltlAber->currentIndex()));
        setUiText(e.skeletalAberLoc, ui.SkeltlAberLoc->text());
        break;
    case 5:
        gatherOcclusion(e);
        break;
    case 6:
        for (int i = 0; i < 25; ++i)
            e.restorativeCounts[i] = gatherCount(m_restorativeEdits[i], e.restorativeCounts[i]);
        e.zeroVerified = boolByte(ui.ZeroChk->isChecked());
        break;
    case 7:
        gatherPerio(e.perio);
        break;
    case kPageHeader:
        setUiText(record.header.medicalAlert, ui.PatMedAlert->toPlainText().left(kMedicalAlertLimit));
        e.examType = static_cast<int16_t>(ui.ExamType->currentIndex());
        gatherMemo(record.clinicalNote, ui.TxNotesMemo);
        break;
    default:
        break;
    }
}

void TClExamForm::gatherOcclusion(StoredExam& e)
{
    e.malFuncPat = EncodeLevel(m_levelCombos[0]->currentIndex());
    e.malFuncPro = EncodeLevel(m_levelCombos[1]->currentIndex());
    e.malAestPat = EncodeLevel(m_levelCombos[2]->currentIndex());
    e.malAestPro = EncodeLevel(m_levelCombos[3]->currentIndex());
    // The record counts from 1, so an item index of -1 is stored as 0 and index 0 as 1.
    // showOcclusion takes the 1 off again.
    e.classification = static_cast<int16_t>(ui.ClassifGrp->itemIndex() + 1);
    e.overbite = static_cast<int16_t>(ui.OverbiteSpin->value());
    e.overjet = static_cast<int16_t>(ui.OverjetSpin->value());
    e.crowding = boolByte(ui.CrowdingChk->isChecked());
    e.spacing = boolByte(ui.SpacingChk->isChecked());
    e.crossbite = static_cast<int16_t>(ui.CrossbiteCombo->currentIndex());
    e.archLength = static_cast<int16_t>(ui.ArchLengthCombo->currentIndex());
}

void TClExamForm::gatherPerio(PerioSummary& perio)
{
    for (int i = 0; i < 4; ++i) {
        perio.plaque[i] = boolByte(m_plaqueBoxes[i]->isChecked());
        perio.boneLoss[i] = static_cast<int16_t>(m_boneLossCombos[i]->currentIndex());
    }
    // The counts pass through a local array in the order of kPerioCountNames. If one edit does not
    // hold a number and gatherCount throws, none of the seven counts in the record has changed
    // yet.
    int16_t counts[7] = {perio.totalBleed,  perio.pocketDepth, perio.attachmentLoss, perio.mobility[0],
                         perio.mobility[1], perio.mobility[2], perio.mobility[3]};
    for (int i = 0; i < 7; ++i)
        counts[i] = gatherCount(m_perioCountEdits[i], counts[i]);
    perio.totalBleed = counts[0];
    perio.pocketDepth = counts[1];
    perio.attachmentLoss = counts[2];
    for (int i = 0; i < 4; ++i)
        perio.mobility[i] = counts[3 + i];
    // The list positions have fixed meanings that the handlers below rely on: 0 is 'Unknown', 1
    // 'Present' and 2 'Not Present'. Reordering the items would break those rules as well as
    // stored exams.
    perio.plaqueStatus = static_cast<int16_t>(ui.PlaqueStatus->currentIndex());
    perio.pocketDepthStatus = static_cast<int16_t>(ui.PckDepth4Status->currentIndex());
}

// Fills the controls of one page, or of several by recursion, from the record. The record is not
// const because showing a page also brings derived values up to date: the highest habit states and
// the two perio statuses. Callers follow it with SetAllTabsConsidered, which sets the tabs and
// locks.
void TClExamForm::UpdateControls(ExamRecord& record, int page)
{
    StoredExam& e = record.exam;
    // While this is false, handlers such as PlaqueClick and EditChange return at once, so filling
    // the controls is not taken for the user's input. It is set to true at the end whatever it was
    // on entry, unlike in EnablePage, which restores it.
    m_controlsReady = false;
    if (page == kPageAll || page == kPageNotebook) {
        const int last = lastPageOf(page);
        for (int p = 0; p <= last; ++p)
            UpdateControls(record, p);
        m_controlsReady = true;
        return;
    }
    if (page >= 0 && page < kPageCount) {
        // The page state follows from SetAllTabsConsidered, which every caller runs next.
        const QSignalBlocker block(m_consideredBoxes[page]);
        m_consideredBoxes[page]->setChecked(e.considered[page] != 0);
    }
    switch (page) {
    case 0:
        for (int i = 0; i < 12; ++i)
            m_painCombos[i]->setCurrentIndex(DecodePain(e.pain[i]));
        break;
    case 1:
        for (int i = 0; i < 4; ++i) {
            m_oralPathPresent[i]->setChecked(e.oralPath[i].present != 0);
            m_oralPathBiopsy[i]->setChecked(e.oralPath[i].biopsy != 0);
            m_oralPathMorbidity[i]->setCurrentIndex(DecodeLevel(e.oralPath[i].morbidity));
        }
        ui.OPToothRel->setChecked(e.opToothRelated != 0);
        ui.OPUnerupt->setText(QString::number(e.unerupted));
        ui.OPUnerup3M->setText(QString::number(e.unerupted3M));
        break;
    case 2:
        e.intramuralHighest = 0;
        for (int i = 0; i < 6; ++i)
            ShowHabit(e.intramural[i], m_intramuralRows[i], e.intramuralHighest);
        e.extramuralHighest = 0;
        for (int i = 0; i < 8; ++i)
            ShowHabit(e.extramural[i], m_extramuralRows[i], e.extramuralHighest);
        break;
    case 3:
        ui.TMDDiagnosis->setItemIndex(DecodeTreatability(textOf(e.tmdDiagnosis)));
        showMemo(ui.TMDSymptomsMemo, uiText(record.tmdSymptoms), kMemoLimit);
        break;
    case 4:
        for (int i = 0; i < 24; ++i)
            m_cosmeticBoxes[i]->setChecked(e.cosmetic[i] != 0);
        for (int i = 0; i < 4; ++i)
            m_stainCombos[i]->setCurrentIndex(e.stains[i]);
        ui.SofTisAber->setCurrentIndex(DecodeTreatability(textOf(e.softTissueAber)));
        ui.SofTisAberLoc->setText(uiText(e.softTissueAberLoc));
        ui.SkeltlAber->setCurrentIndex(DecodeTreatability(textOf(e.skeletalAber)));
        ui.SkeltlAberLoc->setText(uiText(e.skeletalAberLoc));
        break;
    case 5:
        showOcclusion(e);
        break;
    case 6:
        showRestorative(e);
        break;
    case 7:
        showPerio(e.perio);
        break;
    case kPageHeader:
        ui.PatMedAlert->setPlainText(uiText(record.header.medicalAlert));
        ui.ExamType->setCurrentIndex(e.examType);
        showMemo(ui.TxNotesMemo, uiText(record.clinicalNote), kMemoLimit);
        break;
    default:
        break;
    }
    m_controlsReady = true;
}

void TClExamForm::showOcclusion(const StoredExam& e)
{
    m_levelCombos[0]->setCurrentIndex(DecodeLevel(e.malFuncPat));
    m_levelCombos[1]->setCurrentIndex(DecodeLevel(e.malFuncPro));
    m_levelCombos[2]->setCurrentIndex(DecodeLevel(e.malAestPat));
    m_levelCombos[3]->setCurrentIndex(DecodeLevel(e.malAestPro));
    ui.ClassifGrp->setItemIndex(e.classification - 1);
    ui.OverbiteSpin->setValue(e.overbite);
    ui.OverjetSpin->setValue(e.overjet);
    // A spin box signals valueChanged only when its value differs, so the pictures are placed here
    // as well; otherwise a value equal to the one already shown would leave them wherever they
    // were.
    ShowOverbite(e.overbite);
    ShowOverjet(e.overjet);
    ui.CrowdingChk->setChecked(e.crowding != 0);
    ui.SpacingChk->setChecked(e.spacing != 0);
    ui.CrossbiteCombo->setCurrentIndex(e.crossbite);
    ui.ArchLengthCombo->setCurrentIndex(e.archLength);
}

// The 'Verified' box is of use only while one of the watched counts, index 16 to 24, is 0. With
// all nine nonzero it is hidden, and RestrtvChkClick does not ask for it then either.
void TClExamForm::showRestorative(const StoredExam& e)
{
    bool allWatchedNonzero = true;
    for (int i = 0; i < 25; ++i) {
        m_restorativeEdits[i]->setText(QString::number(e.restorativeCounts[i]));
        if (i >= kFirstWatchedCount && e.restorativeCounts[i] == 0)
            allWatchedNonzero = false;
    }
    ui.ZeroChk->setChecked(e.zeroVerified != 0);
    ui.ZeroChk->setVisible(!allWatchedNonzero);
}

// Shows the perio data and corrects the statuses that follow from it. The enabling set here does
// not look at whether the page is considered; SetAllTabsConsidered, run afterwards, locks it again
// if so.
void TClExamForm::showPerio(PerioSummary& perio)
{
    for (int i = 0; i < 4; ++i) {
        m_plaqueBoxes[i]->setChecked(perio.plaque[i] != 0);
        m_boneLossCombos[i]->setCurrentIndex(perio.boneLoss[i]);
    }
    const int16_t counts[7] = {perio.totalBleed,  perio.pocketDepth, perio.attachmentLoss, perio.mobility[0],
                               perio.mobility[1], perio.mobility[2], perio.mobility[3]};
    for (int i = 0; i < 7; ++i)
        m_perioCountEdits[i]->setText(QString::number(counts[i]));

    const bool anyPlaque = AnyPlaque(perio);
    // Any ticked plaque box means 'Present', whatever status was stored, and the combo is locked
    // to it. Without plaque the stored status stays, so 'Unknown' and 'Not Present' remain the
    // user's choice.
    if (anyPlaque)
        perio.plaqueStatus = 1;
    enableWithColour(ui.PlaqueStatus, !anyPlaque);
    ui.PlaqueStatus->setCurrentIndex(perio.plaqueStatus);

    // The same rule for pocket depth: a depth of 3 forces status 1 and locks the combo, while 0
    // leaves the stored status and opens it.
    if (perio.pocketDepth > 0)
        perio.pocketDepthStatus = 1;
    enableWithColour(ui.PckDepth4Status, perio.pocketDepth <= 0);
    ui.PckDepth4Status->setCurrentIndex(perio.pocketDepthStatus);

    if (perio.perioDate != 0) {
        ui.FullPerioLabel->setText(QStringLiteral("Recent Full Perio Exam"));
        setFontColor(ui.FullPerioLabel, kClBlack);
        ui.PerioDateLabel->setText(ShortDateText(perio.perioDate));
    } else {
        ui.FullPerioLabel->setText(QStringLiteral("No Recent Full Perio Exam"));
        setFontColor(ui.FullPerioLabel, kClRed);
        ui.PerioDateLabel->setText(
            QStringLiteral("(To complete a full perio exam return to Pellara Perio Chart.)"));
    }
    // A perio date means the data came from a full perio exam, so the boxes, combos and counts can
    // be read but not edited here. The two status combos are not in this list, as their state was
    // settled above.
    for (QWidget* control : perioDataControls())
        enableWithColour(control, perio.perioDate == 0);
}

void TClExamForm::ShowClinicalNote()
{
    // Refreshes the note alone from m_exam, without touching the rest of the header. Text typed
    // into the memo and not yet gathered is replaced.
    showMemo(ui.TxNotesMemo, uiText(m_exam.clinicalNote), kMemoLimit);
}

bool TClExamForm::anyPlaqueChecked() const
{
    return std::any_of(m_plaqueBoxes.begin(), m_plaqueBoxes.end(),
                       [](const QCheckBox* box) { return box->isChecked(); });
}

QVector<QWidget*> TClExamForm::perioDataControls() const
{
    // Holds the perio findings but leaves out PlaqueStatus and PckDepth4Status: those are enabled
    // according to the findings, and these according to whether a full perio exam supplied them.
    QVector<QWidget*> controls;
    for (QCheckBox* box : m_plaqueBoxes)
        controls << box;
    for (QComboBox* combo : m_boneLossCombos)
        controls << combo;
    for (QLineEdit* edit : m_perioCountEdits)
        controls << edit;
    return controls;
}

// ---- Page state ---------------------------------------------------------------------------------------

void TClExamForm::EnablePage(bool enabled, int page)
{
    // The earlier value is put back, not simply true, because this runs inside
    // SetAllTabsConsidered and inside its own recursion, where the handlers must stay quiet until
    // the outer caller is done.
    const bool wasReady = m_controlsReady;
    m_controlsReady = false;
    switch (page) {
    case kPageAll:
    case kPageNotebook: {
        const int last = lastPageOf(page);
        for (int p = 0; p <= last; ++p)
            EnablePage(enabled, p);
        break;
    }
    case 0:
        for (QComboBox* combo : m_painCombos)
            enableWithColour(combo, enabled);
        break;
    case 1:
        for (int i = 0; i < 4; ++i) {
            m_oralPathPresent[i]->setEnabled(enabled);
            m_oralPathBiopsy[i]->setEnabled(enabled);
            enableWithColour(m_oralPathMorbidity[i], enabled);
        }
        ui.OPToothRel->setEnabled(enabled);
        break;
    case 2:
        for (const QVector<HabitControls>* rows : {&m_intramuralRows, &m_extramuralRows}) {
            for (const HabitControls& row : *rows) {
                for (QRadioButton* button : row.states)
                    button->setEnabled(enabled);
                enableWithColour(row.note, enabled);
            }
        }
        break;
    case 3:
        ui.TMDDiagnosis->setEnabled(enabled);
        enableWithColour(ui.TMDSymptomsMemo, enabled);
        break;
    case 4:
        for (QCheckBox* box : m_cosmeticBoxes)
            box->setEnabled(enabled);
        for (QComboBox* combo : m_stainCombos)
            enableWithColour(combo, enabled);
        ui.SofTisAber->setEnabled(enabled);
        ui.SkeltlAber->setEnabled(enabled);
        enableWithColour(ui.SofTisAberLoc, enabled);
        enableWithColour(ui.SkeltlAberLoc, enabled);
        break;
    case 5:
        for (QComboBox* combo : m_levelCombos)
            enableWithColour(combo, enabled);
        ui.ClassifGrp->setEnabled(enabled);
        enableWithColour(ui.OverbiteSpin, enabled);
        enableWithColour(ui.OverjetSpin, enabled);
        ui.CrowdingChk->setEnabled(enabled);
        ui.SpacingChk->setEnabled(enabled);
        enableWithColour(ui.CrossbiteCombo, enabled);
        enableWithColour(ui.ArchLengthCombo, enabled);
        break;
    case 6:
        // The verification box is the one control switched on this page; the 25 count edits are
        // left as they are.
        ui.ZeroChk->setEnabled(enabled);
        break;
    case 7:
        enablePerioPage(enabled);
        break;
    case kPageHeader:
        ui.ExamType->setEnabled(enabled);
        if (m_wellnessFeature)
            ui.CalculateIndex->setEnabled(enabled);
        UpdateChangeTodayItem(enabled);
        ui.ProviderMItem->setEnabled(enabled);
        break;
    case kPageConsidered:
        // The Considered boxes have a page code of their own. SetPageConsidered locks a page's
        // controls through the cases above, and if its box were among them, the user could not
        // untick it to open the page again.
        for (QCheckBox* box : m_consideredBoxes)
            box->setEnabled(enabled);
        break;
    default:
        break;
    }
    m_controlsReady = wasReady;
}

void TClExamForm::enablePerioPage(bool enabled)
{
    // Locking needs no rules: everything goes off. Opening the page does, because a control may
    // still have to stay locked for a reason of its own, as below.
    if (!enabled) {
        for (QWidget* control : perioDataControls())
            enableWithColour(control, false);
        ui.PlaqueStatus->setEnabled(false);
        ui.PckDepth4Status->setEnabled(false);
        return;
    }
    // The statuses follow the counts and boxes; the data itself is the full perio exam's when there is one.
    enableWithColour(ui.PlaqueStatus, !anyPlaqueChecked());
    // Read from the edit, not the record, so that a depth typed but not yet gathered counts. Empty
    // text reads as 0 and leaves the status open to choice.
    enableWithColour(ui.PckDepth4Status, wholeNumber(ui.PcktDepth->text()) < 1);
    for (QWidget* control : perioDataControls())
        enableWithColour(control, !hasRecentFullPerio());
}

// The one place where a page's considered state takes effect: its tab, its bit in the mask, the
// lock on its controls, and the completion flag and banner of the whole exam. It does not tick or
// untick the box; the caller passes the box's state in.
void TClExamForm::SetPageConsidered(bool considered, int page)
{
    if (page < 0 || page >= kPageCount)
        return;
    ui.ExamTabbedNotebook->setTabText(page,
                                      kPageCaptions[page] + (considered ? QStringLiteral("*") : QString()));
    const QColor tabColour = considered ? kClGreen : clBtnText();
    ui.ExamTabbedNotebook->tabBar()->setTabTextColor(page, tabColour);
    // Bit n stands for page n: page 3 sets 0x08, and with all eight pages considered the mask is
    // 0xFF, the value tested below and in CheckAllConsidered.
    if (considered)
        m_consideredMask |= static_cast<uint8_t>(1u << page);
    else
        m_consideredMask &= static_cast<uint8_t>(~(1u << page));
    EnablePage(!considered, page);

    if (m_consideredMask == 0xFF) {
        setFontColor(ui.CalculateIndex, kClGreen);
        // The flag is written straight into m_exam, not collected by GatherPage, so it follows
        // each tick at once.
        m_exam.exam.flags |= kExamFlagComplete;
        ui.ExamCompletedLb->setTextColor(kClGreen);
        ui.ExamCompletedLb->setText(BannerText(QStringLiteral("Exam Completed")));
    } else {
        setFontColor(ui.CalculateIndex, clBtnText());
        m_exam.exam.flags &= static_cast<uint8_t>(~kExamFlagComplete);
        ui.ExamCompletedLb->setTextColor(kClQuietGray);
        ui.ExamCompletedLb->setText(BannerText(QStringLiteral("Exam Incomplete")));
    }
    if (ui.ExamTabbedNotebook->currentIndex() == page)
        m_activeTabColor = tabColour;
}

void TClExamForm::SetAllTabsConsidered()
{
    // The mask is rebuilt from the boxes, so they have to be up to date before this runs. As it
    // starts from 0, it cannot reach 0xFF before the eighth page; a complete exam has its
    // completion flag cleared during the loop and set again by the last call.
    m_consideredMask = 0;
    m_controlsReady = false;
    for (int page : {0, 7, 6, 4, 5, 2, 3, 1})
        SetPageConsidered(m_consideredBoxes[page]->isChecked(), page);
    m_controlsReady = true;
}

// Tells whether the page's values are within their ranges; pages without a rule pass. It does not
// write to the record, so callers run it before GatherPage and stop on false.
bool TClExamForm::ValidatePage(int page)
{
    switch (page) {
    case 5: {
        for (const QSpinBox* spin : {ui.OverbiteSpin, ui.OverjetSpin}) {
            const int minimum = spin->property("designMinimum").toInt();
            const int maximum = spin->property("designMaximum").toInt();
            // A design limit of 0 means that side has no limit, and so does a property that was
            // not set, since it reads as 0. With minimum 0 and maximum 15, a value of 16 fails but
            // -3 passes.
            if ((minimum != 0 && spin->value() < minimum) || (maximum != 0 && spin->value() > maximum))
                return false;
        }
        return true;
    }
    case 7: {
        // The focus the check moves to a failing edit is not the user leaving another edit.
        const bool wasValidating = m_validating;
        m_validating = true;
        bool valid = true;
        for (QLineEdit* edit : m_perioCountEdits)
            if (!ValidateEditRange(edit, true)) {
                // Stopping at the first failing edit keeps the user to one problem at a time and
                // leaves the focus on that edit.
                valid = false;
                break;
            }
        m_validating = wasValidating;
        return valid;
    }
    case kPageAll:
    case kPageNotebook: {
        const int last = lastPageOf(page);
        bool valid = true;
        for (int p = 0; p <= last; ++p)
            valid = ValidatePage(p) && valid;
        return valid;
    }
    default:
        return true;
    }
}

namespace {

// Moves a picture within its panel; places are the design's, the zoom scales them.
void moveDesigned(QWidget* picture, int x, int y)
{
    // moveTo keeps the size, so the picture is shifted and not stretched.
    QRect place = platform::designGeometry(picture);
    place.moveTo(x, y);
    platform::setDesignGeometry(picture, place);
}

} // namespace

// Splits the value between two pairs of pictures, one moving down by h1 and the other up by h2.
// Adding the sign before halving gives h1 the odd step, so h1 + h2 is the value: 3 gives 2 and 1,
// 4 gives 2 and 2, -3 gives -2 and -1. Positions are worked out from the saved starting places, so
// repeated calls do not add up.
void TClExamForm::ShowOverbite(int value)
{
    const int sign = value < 0 ? -1 : 1;
    const int h1 = (value + sign) / 2;
    const int h2 = value / 2;
    const auto x = [](const QWidget* picture) { return platform::designGeometry(picture).x(); };
    moveDesigned(ui.ImageOverbiteLeft, x(ui.ImageOverbiteLeft), m_overbiteLeftTop + h1);
    moveDesigned(ui.ImageOverbiteTop, x(ui.ImageOverbiteTop), m_overbiteTopTop + h1);
    moveDesigned(ui.ImageOverbiteRight, x(ui.ImageOverbiteRight), m_overbiteLeftTop - h2);
    moveDesigned(ui.ImageOverbiteBot, x(ui.ImageOverbiteBot), m_overbiteBotTop - h2);
}

// The same split sideways, both pictures starting from m_overjetTopLeft: for 5 the top one goes 3
// to the left and the bottom one 2 to the right, which sets them 5 apart.
void TClExamForm::ShowOverjet(int value)
{
    const int sign = value < 0 ? -1 : 1;
    const auto y = [](const QWidget* picture) { return platform::designGeometry(picture).y(); };
    moveDesigned(ui.ImageOverjetTop, m_overjetTopLeft - (value + sign) / 2, y(ui.ImageOverjetTop));
    moveDesigned(ui.ImageOverjetBottom, m_overjetTopLeft + value / 2, y(ui.ImageOverjetBottom));
}

// ---- Handlers -----------------------------------------------------------------------------------------

void TClExamForm::ConsiderClick(QCheckBox* box)
{
    // The page number travels on the box itself as its tag property, so one handler serves all the
    // boxes.
    SetPageConsidered(box->isChecked(), box->property(kTagProperty).toInt());
}

// Signals are not blocked here: toggled still fires and the box's click handler runs again, but
// with m_controlsReady false it skips its check and message and goes on to ConsiderClick, which
// marks the page as not considered.
void TClExamForm::uncheckWithoutHandlers(QCheckBox* box)
{
    const bool wasReady = m_controlsReady;
    m_controlsReady = false;
    box->setChecked(false);
    m_controlsReady = wasReady;
}

void TClExamForm::RestrtvChkClick()
{
    if (m_controlsReady) {
        bool allWatchedNonzero = true;
        // The counts are taken from m_exam, not from the edits, and cover the nine from
        // "SurfCaries" on. A single 0 among them calls for the 'Verified' box.
        for (int i = kFirstWatchedCount; i < 25; ++i)
            allWatchedNonzero = allWatchedNonzero && m_exam.exam.restorativeCounts[i] != 0;
        if (!allWatchedNonzero && !ui.ZeroChk->isChecked()) {
            platform::informationBox(
                this,
                QStringLiteral("0 values must be verified before 'Considered' is checked.  Review any 0 "
                               "values. If additional information is needed, enter it in the Pellara "
                               "Chart.  When the 0 values are verified, check the 'Verified above 0 "
                               "values' box before selecting 'Considered'."));
            uncheckWithoutHandlers(ui.RestrtvChk);
        }
    }
    // Reached after a refusal too. It reads the box's state afresh, so a tick that was just taken
    // back is applied as not considered.
    ConsiderClick(ui.RestrtvChk);
}

// The perio page may not be considered while either status is 'Unknown'. The message depends on
// where the user can put it right: with a recent full perio exam the findings are locked on this
// page, so it points to the chart alone.
void TClExamForm::PerioChkClick()
{
    if (m_controlsReady) {
        const bool plaqueUnknown = ui.PlaqueStatus->currentIndex() == 0;
        const bool pocketUnknown = ui.PckDepth4Status->currentIndex() == 0;
        if (plaqueUnknown || pocketUnknown) {
            const QString subject = plaqueUnknown && pocketUnknown
                                        ? QStringLiteral("'Plaque' or 'Pocket Depth'")
                                    : plaqueUnknown ? QStringLiteral("'Plaque'")
                                                    : QStringLiteral("'Pocket Depth'");
            const QString text =
                hasRecentFullPerio()
                    ? subject +
                          QStringLiteral(" cannot be 'Unknown'.  Select 'Not Present' or specify the ") +
                          QStringLiteral("appropriate condition(s) in the Pellara Perio Chart.")
                    : subject +
                          QStringLiteral(
                              " status cannot be 'Unknown'.  Select 'Not Present' or specify the ") +
                          QStringLiteral("appropriate condition here on the Perio page under ") + subject +
                          QStringLiteral(" (or in the Pellara Perio Chart).");
            platform::informationBox(this, text);
            uncheckWithoutHandlers(ui.PerioChk);
        }
    }
    ConsiderClick(ui.PerioChk);
}

void TClExamForm::PlaqueClick()
{
    if (!m_controlsReady)
        return;
    const bool anyPlaque = anyPlaqueChecked();
    // Unticking the last box gives 'Not Present', not 'Unknown'. Setting the index in code does
    // not raise activated, so PlaqueStatusChange does not run and cannot object to the 'Present'
    // set here.
    ui.PlaqueStatus->setCurrentIndex(anyPlaque ? 1 : 2);
    enableWithColour(ui.PlaqueStatus, !anyPlaque);
}

int TClExamForm::pocketDepthValue() const
{
    return wholeNumber(ui.PcktDepth->text());
}

void TClExamForm::PcktDepthChange()
{
    // This runs on each keystroke, so a value outside the range leaves the status as it was until
    // the text is acceptable again.
    if (!m_controlsReady || !ValidateEditRange(ui.PcktDepth, false))
        return;
    const int value = pocketDepthValue();
    // Given a depth that passes the check, typing 5 sets 'Present' and locks the status; clearing
    // the edit reads as 0, sets 'Not Present' and opens it. A negative number opens the combo but
    // leaves its choice alone.
    if (value <= 0) {
        enableWithColour(ui.PckDepth4Status, true);
        if (value == 0)
            ui.PckDepth4Status->setCurrentIndex(2);
    } else {
        ui.PckDepth4Status->setCurrentIndex(1);
        enableWithColour(ui.PckDepth4Status, false);
    }
}

namespace {

// Builds the message for a 'Present' chosen by hand with nothing to support it. place names the
// group on this page and is used only when the findings can be entered here.
QString presentRefusal(bool recentFullPerio, const QString& place)
{
    return recentFullPerio
               ? QStringLiteral("'Present' cannot be selected.  Select 'Not Present' or specify the "
                                "appropriate condition(s) in the Pellara Perio Chart.")
               : QStringLiteral("'Present' cannot be selected.  Select 'Not Present' or specify the "
                                "appropriate condition here on the Perio page under ") +
                     place + QStringLiteral(" (or in the Pellara Perio Chart).");
}

} // namespace

void TClExamForm::PlaqueStatusChange()
{
    if (!m_controlsReady)
        return;
    const bool anyPlaque = anyPlaqueChecked();
    // 'Present' has to come from a ticked box, so choosing it by hand without one is refused and
    // falls back to 'Unknown', not to the choice before it.
    if (!anyPlaque && ui.PlaqueStatus->currentIndex() == 1) {
        platform::informationBox(this, presentRefusal(hasRecentFullPerio(), QStringLiteral("'Plaque'")));
        ui.PlaqueStatus->setCurrentIndex(0);
    }
    // 'Unknown' and considered exclude each other: PerioChkClick refuses the tick in that state,
    // and this takes away one already given.
    if (ui.PlaqueStatus->currentIndex() == 0)
        ui.PerioChk->setChecked(false);
}

void TClExamForm::PckDepth4StatusChange()
{
    if (!m_controlsReady)
        return;
    // As for plaque, 'Present' needs a finding behind it, here a pocket depth other than 0. Empty
    // text counts as 0 and is refused as well.
    if (pocketDepthValue() == 0 && ui.PckDepth4Status->currentIndex() == 1) {
        platform::informationBox(this,
                                 presentRefusal(hasRecentFullPerio(), QStringLiteral("'Pocket Depth'")));
        ui.PckDepth4Status->setCurrentIndex(0);
    }
    if (ui.PckDepth4Status->currentIndex() == 0)
        ui.PerioChk->setChecked(false);
}

void TClExamForm::EditChange(QLineEdit* edit)
{
    if (m_controlsReady)
        ValidateEditRange(edit, false);
}

void TClExamForm::EditExit(QLineEdit* edit)
{
    // The box the check shows takes the focus itself; that is not the user leaving the edit.
    if (m_validating)
        return;
    // Set around the check so that a focus change it causes comes back to EditExit and stops at
    // the test above, instead of starting a second check and a second message.
    m_validating = true;
    ValidateEditRange(edit, true);
    m_validating = false;
}

bool TClExamForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving the edit within the form; switching to another window or a popup is not leaving it.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && m_perioCountEdits.contains(edit))
                EditExit(edit);
    }
    // The event is passed on, not consumed, because the line edit needs its own FocusOut to finish
    // losing the focus.
    return QDialog::eventFilter(watched, event);
}

void TClExamForm::OverbiteSpinChange()
{
    ShowOverbite(ui.OverbiteSpin->value());
}

void TClExamForm::OverjetSpinChange()
{
    ShowOverjet(ui.OverjetSpin->value());
}

// Decides whether the notebook may leave a page: false keeps the user there. The ranges are
// checked first, then the page is gathered, so values outside their range do not reach m_exam this
// way.
bool TClExamForm::ExamTabbedNotebookPageChange(int from, int)
{
    if (from < 0)
        return true;
    if (!ValidatePage(from))
        return false;
    try {
        GatherPage(m_exam, from);
    } catch (const EConvertError& error) {
        // Reached when a count edit holds text that is not an integer. The page stays open with
        // the text still in it for the user to correct, and leaving it again gathers the whole
        // page afresh.
        platform::errorBox(this, error.message());
        return false;
    }
    return true;
}

void TClExamForm::ExamTabbedNotebookPageChanged(int page)
{
    if (page < 0)
        return;
    // The order matters: UpdateControls sets this page's Considered box with its signals blocked
    // and may enable controls, and SetAllTabsConsidered then reads the boxes and locks the
    // considered pages. The other way round, a considered perio page could be left open to
    // editing.
    UpdateControls(m_exam, page);
    SetAllTabsConsidered();
}
