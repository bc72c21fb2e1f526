// The condition-code setup dialog: sixteen rows of label and code, read from and written to the
// suite's settings.
#include "cl_ada.h"

#include "audit_event.h"
#include "codec.h"
#include "plr.h"
#include "ui_look.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <string>

namespace {

// Fills a fixed grid of edits from the settings section named here and writes the edits back on
// OK. The constructor builds one label and one edit per entry of kAdaConditions, then FormCreate
// loads the texts; DefaultsBtnClick changes the edits alone. OKBtnClick takes a snapshot with
// storedCodes, writes the rows, takes a second snapshot and hands both to recordCodeChange, which
// appends an audit event if they differ. The row index ties the parts together: entry n of the
// table belongs to m_edits[n], so the table's order is also the order on screen, of the tab stops
// and in the snapshots.
const char* const kSection = "CLINICALRECORD";
constexpr int kCodeLength = 9;
constexpr int kReadBufferSize = 260;

// Row geometry: labels end at x = 258, edits start at x = 263; rows 22 apart from y = 33. The labels are
// wider than the design's 228 pixels so that the longest ("Premature loss of primary tooth, more than a
// year") shows whole in the interface font; the edits, the buttons and the dialog move right with them.
constexpr int kFirstRowTop = 33;
constexpr int kRowStep = 22;
constexpr int kLabelLeft = 8;
constexpr int kLabelRight = 258;
constexpr int kEditLeft = 263;
constexpr int kEditWidth = 109;
constexpr int kRowHeight = 21;
constexpr int kDialogWidth = kEditLeft + kEditWidth + 8;
constexpr int kButtonWidth = 75;

// The codes as stored (the default for a key not stored), one "KEY=CODE\n" line per condition in the
// dialog's order.
std::string storedCodes()
{
    // Reads the settings and not the edits, so the text shows what is stored at the time of the
    // call. The order and format must be the same on both calls, since recordCodeChange compares
    // the two texts as a whole.
    std::string text;
    for (const AdaCondition& condition : kAdaConditions) {
        std::array<char, kReadBufferSize> code{};
        PLR_GetPrivateInfString(kSection, condition.key, condition.defaultCode, code.data(), kReadBufferSize);
        text += condition.key;
        text += '=';
        text += code.data();
        text += '\n';
    }
    return text;
}

// Appends the change of the codes to the practice's audit trail. A trail that cannot be written does
// not undo the codes (they are stored already); the program's log says why.
void recordCodeChange(const std::string& before, const std::string& after)
{
    if (before == after)
        return;
    pdb::AuditEvent event;
    event.subject = "condition codes";
    event.action = "change";
    event.before.assign(before.begin(), before.end());
    event.after.assign(after.begin(), after.end());
    event.keepBefore = true;
    const plr::AuditAppend appended = plr::appendAuditEventAtDataPath(event);
    if (!appended.appended())
        qWarning("The change of the condition codes is not in the audit trail of %s: %s",
                 qUtf8Printable(appended.shownPath), qUtf8Printable(appended.problem));
}

} // namespace

// The first field is the name under which a code is stored: with a changed key the dialog no
// longer finds the old value and shows the default. A default longer than kCodeLength would be cut
// by DefaultsBtnClick.
const std::array<AdaCondition, kAdaConditionCount> kAdaConditions = {{
    {"ToothMissGT1", "Missing tooth, more than a year", "MissThGTyr", "15100"},
    {"ToothMissByDate", "Missing tooth", "MissTh", "15101"},
    {"PremPrimLossGT1", "Premature loss of primary tooth, more than a year", "PLosPrGTyr", "15102"},
    {"PremPrimLossByDate", "Premature loss of primary tooth", "PLosPr", "15103"},
    {"DeepDenCemCaries", "Deep Dentinal/Cemental Caries", "DeepCar", "15104"},
    {"NormalCaries", "Caries/decay", "Caries", "15105"},
    {"IncipientCaries", "Incipient caries", "IncCaries", "15106"},
    {"RecurCariesSurfRest", "Recurring caries around surface restoration", "RecCaries", "15107"},
    {"RestPoorMargInt", "Restoration with poor marginal integrity", "ResPMargI", "15108"},
    {"FracturedRest", "Fractured restoration", "FracRest", "15109"},
    {"FractToothNeedRest", "Fractured tooth in need of restoration", "FracThNRs", "15110"},
    {"NonFuncTooth", "Non-functional tooth", "NonfuncTh", "15111"},
    {"OpenContactMesial", "Open contact - Mesial", "OpenCntM", "15112"},
    {"OpenContactDistal", "Open contact - Distal", "OpenCntD", "15113"},
    {"UneruptedTooth", "Unerupted tooth", "Unerupted", "15114"},
    {"PeriapicalAbs", "Periapical abscess (lesions)", "PrpclAbs", "15115"},
}};

TADAForm::TADAForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ADAForm"));
    setWindowTitle(QStringLiteral("Pellara Conditions & ADA Codes"));
    setFont(platform::uiFont());
    setFixedSize(kDialogWidth, 421);

    Label17 =
        new QLabel(QStringLiteral("Below are the Pellara Conditions and their assigned ADA codes used by "
                                  "the Clinical Record:"),
                   this);
    Label17->setObjectName(QStringLiteral("Label17"));
    QFont bold = Label17->font();
    bold.setBold(true);
    Label17->setFont(bold);
    Label17->setAlignment(Qt::AlignCenter);
    Label17->setWordWrap(true);
    Label17->setGeometry(0, 2, kDialogWidth, 28);

    QWidget* previous = nullptr;
    for (int row = 0; row < kAdaConditionCount; ++row) {
        const AdaCondition& condition = kAdaConditions[row];
        const int top = kFirstRowTop + row * kRowStep;
        auto* label = new QLabel(QString::fromLatin1(condition.label), this);
        label->setObjectName(QStringLiteral("Label%1").arg(row + 1));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(kLabelLeft, top, kLabelRight - kLabelLeft, kRowHeight);

        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(condition.editName));
        edit->setMaxLength(kCodeLength);
        edit->setGeometry(kEditLeft, top, kEditWidth, kRowHeight);
        label->setBuddy(edit);
        if (previous)
            setTabOrder(previous, edit);
        previous = edit;
        m_edits[row] = edit;
    }

    const int buttonTop = kFirstRowTop + kAdaConditionCount * kRowStep + 6;
    DefaultsBtn = new QPushButton(QStringLiteral("Defaults"), this);
    DefaultsBtn->setObjectName(QStringLiteral("DefaultsBtn"));
    DefaultsBtn->setAutoDefault(false);
    DefaultsBtn->setGeometry(8, buttonTop, kButtonWidth, 25);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setGeometry(kDialogWidth - 8 - 2 * kButtonWidth - 6, buttonTop, kButtonWidth, 25);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    CancelBtn->setGeometry(kDialogWidth - 8 - kButtonWidth, buttonTop, kButtonWidth, 25);
    setTabOrder(previous, DefaultsBtn);
    setTabOrder(DefaultsBtn, OKBtn);
    setTabOrder(OKBtn, CancelBtn);

    connect(DefaultsBtn, &QPushButton::clicked, this, &TADAForm::DefaultsBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TADAForm::OKBtnClick);
    // Cancel, Esc and the window's close button all reject: nothing is stored.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

void TADAForm::FormCreate()
{
    for (int row = 0; row < kAdaConditionCount; ++row) {
        std::array<char, kReadBufferSize> code{};
        PLR_GetPrivateInfString(kSection, kAdaConditions[row].key, kAdaConditions[row].defaultCode,
                                code.data(), kReadBufferSize);
        // OKBtnClick converts back with toCp1252; the two conversions must stay a pair.
        const QString text = platform::fromCp1252(QByteArray(code.data()));
        // A stored code longer than the edit takes (written by other means) is shown and kept whole: the
        // edit's limit grows to it, so OK writes it back unchanged.
        m_edits[row]->setMaxLength(std::max<int>(kCodeLength, static_cast<int>(text.size())));
        // Comes after the limit, because QLineEdit cuts a text to the limit in force:
        // "D2140-ABCDEF" has 12 characters and would lose three.
        m_edits[row]->setText(text);
    }
}

void TADAForm::DefaultsBtnClick()
{
    for (int row = 0; row < kAdaConditionCount; ++row) {
        // Takes back a limit that FormCreate raised for a long stored code, so the row accepts
        // nine characters again.
        m_edits[row]->setMaxLength(kCodeLength);
        m_edits[row]->setText(QString::fromLatin1(kAdaConditions[row].defaultCode));
    }
}

void TADAForm::OKBtnClick()
{
    // Has to be read before the loop, which overwrites the old codes.
    const std::string before = storedCodes();
    // Rows left unchanged are written too. After one OK all sixteen keys are stored, and a later
    // change of a default in the table no longer shows in that installation.
    for (int row = 0; row < kAdaConditionCount; ++row)
        PLR_WritePrivateInfString(kSection, kAdaConditions[row].key,
                                  platform::toCp1252(m_edits[row]->text()).constData());
    // The second snapshot is read back from the settings, so the event describes what was stored,
    // not what was typed. The dialog then closes as accepted whether or not the event could be
    // written.
    recordCodeChange(before, storedCodes());
    accept();
}

void TADAForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the screen, whoever owns the dialog.
    PLR_SetupDialog(this, nullptr, 0);
}
