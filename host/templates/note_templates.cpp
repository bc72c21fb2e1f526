// Clinical note templates: the chooser, the field templates, the functional occlusion choice and the
// custom notes list, each appending its lines to the stored clinical note.
#include "note_templates.h"

#include "codec.h"
#include "modal.h"
#include "notes.h"
#include "plr.h"
#include "practice_files.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <vector>

namespace {

// Lets the user add ready-made pieces to the stored clinical note. RunNoteTemplates shows a
// chooser whose button ids are the template ids and passes the choice to RunNoteTemplate, which
// gathers editor, file, patient and day in a NoteTarget and runs the template. Field templates are
// described by tables and share one dialog function; custom notes come from the definitions file;
// the orthodontic one adds its heading without a dialog. Each piece is stored by its own
// NoteTarget::append, so pieces written before a failure stay in the note.
constexpr int kOkId = 1;

// Message 3040 (category 0) for a dialog of the templates that cannot be created.
constexpr int32_t kNoDialogMessage = 3040;

// The hook lives in a static local made at first use and is returned by reference, so the setter
// for tests can assign to it. It starts empty, which is why it is tested before each call.
std::function<void(const QString&)>& dialogHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// Every dialog of the templates starts here, with its name.
void creatingDialog(const char* name)
{
    // Runs before the QDialog is made and inside the callers' try blocks, so a std::bad_alloc
    // thrown by the hook takes the same way out as a real one, through message 3040.
    if (dialogHook())
        dialogHook()(QString::fromLatin1(name));
}
constexpr int kCancelId = 2;

// A field of a template dialog: its id (object name), the caption the dialog shows, the label the
// note gets, and the text it starts with.
struct TemplateField
{
    // Needs to be unique only within one template: 852 and 853 appear both in the oral hygiene and
    // in the functional table.
    int id;
    const char* caption;
    const char* label;
    // A preset that is left alone is written to the note like typed text; an empty one adds no
    // line unless the user fills it.
    const char* preset;
};

// One field template as data. The name serves both as the dialog's object name and as what the
// hook is told. The header carries its own line break, as each appended piece does. The span only
// refers to its fields, so the tables must live as long as the program.
struct TemplateDef
{
    const char* name;
    const char* title;
    const char* header;
    std::span<const TemplateField> fields;
};

// The rows give the order on screen and in the note. All eight start as "Normal", so OK without a
// change writes the heading and eight lines; a line is left out by clearing its field.
constexpr TemplateField kSoftTissueFields[] = {
    {857, "Ext.&Head/Neck:", "Ext.Head/Neck:", "Normal"},
    {859, "L&ymph Chain:", "Lymph Chain:", "Normal"},
    {858, "&Lips:", "Lips:", "Normal"},
    {860, "La&bial/Buccal Mucosa:", "Labial/Buccal Mucosa:", "Normal"},
    {863, "&Tongue:", "Tongue:", "Normal"},
    {856, "&Floor of Mouth:", "Floor of Mouth:", "Normal"},
    {861, "&Palate,Hard/Soft:", "Palate,Hard/Soft:", "Normal"},
    {862, "P&harynx:", "Pharynx:", "Normal"},
};

// Nothing is preset here, so OK on an untouched dialog adds the heading alone.
constexpr TemplateField kOralHygieneFields[] = {
    {854, "&Plaque:", "Plaque:", ""},
    {852, "&Calculus:", "Calculus:", ""},
    {855, "&Stain:", "Stain:", ""},
    {853, "&Food Impaction Areas:", "Food Impaction Areas:", ""},
};

constexpr TemplateField kFunctionalFields[] = {
    {845, "&Left Lateral:", "Left Lateral:", ""},
    {846, "&Right Lateral:", "Right Lateral:", ""},
    {847, "&Space for Appliances:", "Space for Appliances:", ""},
    {848, "&Motion/Deviation?", "Motion/Deviation:", ""},
    {849, "Su&bluxation/Crepitus:", "Subluxation/Crepitus:", ""},
    {850, "S&ymptoms reported:", "Symptoms Reported:", ""},
    {851, "&Tongue habits:", "Tongue:", ""},
    {852, "L&ip habits:", "Lips:", ""},
    {853, "Sp&eech:", "Speech:", ""},
};

// Five fields are preset and three are empty: an untouched dialog adds the heading and five lines.
constexpr TemplateField kPerioFields[] = {
    {1120, "&Color/Texture:", "Color/Texture:", "Normal"},
    {1121, "&Architecture:", "Architecture:", "Normal"},
    {1122, "A&ttached Gingiva:", "Attached Gingiva:", "Normal"},
    {1123, "&Frenum Attachments:", "Frenum Attachments:", "Normal"},
    {1124, "&Bone Level (X-rays):", "Bone Level (X-rays):", "Normal"},
    {1125, "&Inflammation:", "Inflammation:", ""},
    {1126, "B&leeding:", "Bleeding:", ""},
    {1127, "&Pockets:", "Pockets:", ""},
};

constexpr TemplateDef kSoftTissue{"TP_CN_SOFT_TISSUE", "Add to Clinical Notes - Soft Tissue Exam",
                                  "\r\n -- Soft Tissue Exam --", kSoftTissueFields};
constexpr TemplateDef kOralHygiene{"TP_CN_ORAL", "Add to Clinical Notes - Oral Hygiene",
                                   "\r\n -- Oral Hygiene --", kOralHygieneFields};
// runFieldTemplate recognises this template by its address and gives it the occlusion row. It must
// be passed by reference; a copy with the same contents would be shown without that row.
constexpr TemplateDef kFunctional{"TP_CN_FUNCTIONAL", "Add to Clinical Notes - Functional Evaluation",
                                  "\r\n -- Functional Evaluation --", kFunctionalFields};
constexpr TemplateDef kPerio{"TP_CN_PERIO", "Add to Clinical Notes - Periodontium ",
                             "\r\n -- Periodontium --", kPerioFields};

constexpr char kOrthodonticText[] = "\r\n -- Orthodontia --";

// The longest field text a line takes.
constexpr int kFieldLimit = 254;

// Definitions file and the type of the custom note lines.
constexpr int kDefinitionNameOffset = 2;
// Bounds the search for the end of the name, so a name that fills the field without a closing zero
// does not run on into the bytes behind it.
constexpr int kDefinitionNameWidth = 81;
constexpr int kCustomNotesList = 870;

// Occlusion classes and relations (ids of their check boxes), and what each adds to the line.
struct OcclusionChoice
{
    // Must not be 0, since ExclusiveChoice uses 0 for no choice.
    int id;
    const char* caption;
    const char* text;
};
// The class texts end in a blank so that a relation can follow directly, as in "Class II CR".
constexpr std::array<OcclusionChoice, 3> kClasses = {
    {{840, "CL I", "Class I "}, {841, "CL II", "Class II "}, {842, "CL III", "Class III "}}};
constexpr std::array<OcclusionChoice, 2> kRelations = {{{843, "CR", "CR"}, {844, "CO", "CO"}}};
// Also the measure for an empty choice: a line no longer than this has neither class nor relation
// and is not stored.
constexpr char kOcclusionStart[] = "\r\n Occlusion: ";

// Where the templates write: the clinical note of the editor's patient and day.
struct NoteTarget
{
    QWidget* editor;
    // Held by reference and not owned; the target is used only while RunNoteTemplate is running.
    const DbFileDesc& notes;
    uint32_t patient;
    int32_t date;

    // Appends one piece with the session's lock mode 2, leaving it at 0. True when stored.
    bool append(const QByteArray& text) const
    {
        // The lock is taken for one piece at a time, so it is not held while a dialog waits for
        // the user. Mode 0 is set again before the result is looked at, and so after a failed
        // append too.
        DbLockISAM(2);
        const int stored = NoteAppendText(kNoteClinical, notes, patient, date, text);
        DbLockISAM(0);
        return stored == 1;
    }
};

QPushButton* addButton(QDialog& dialog, QBoxLayout& row, int id, const QString& text)
{
    // The dialog is the parent and deletes the button; the object name is the id in decimal, by
    // which the button can be found.
    auto* button = new QPushButton(text, &dialog);
    button->setObjectName(QString::number(id));
    row.addWidget(button);
    return button;
}

// OK/Cancel row of a template dialog; OK runs `accept` and ends the dialog with 1 when it succeeds.
template <typename Accept>
void addOkCancel(QDialog& dialog, QVBoxLayout& layout, const QString& okText, Accept accept)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = addButton(dialog, *row, kOkId, okText);
    QPushButton* cancel = addButton(dialog, *row, kCancelId, QStringLiteral("Cancel"));
    ok->setDefault(true);
    layout.addLayout(row);
    // The lambda keeps its own copy of accept, but what accept refers to are locals of the
    // function that runs the dialog. They are still there because the modal run ends before that
    // function returns.
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog, accept] {
        accept();
        dialog.done(kOkId);
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kCancelId); });
}

// A check box group where at most one box is chosen: clicking another box chooses it; clicking the
// chosen one again clears the choice.
class ExclusiveChoice
{
public:
    void add(QCheckBox* box, int id)
    {
        m_boxes.push_back({box, id});
        // The lambda keeps this, so the object must stay where it is once a box has been added. It
        // listens to clicked, which setChecked does not send, so changing the boxes from code does
        // not come back here.
        QObject::connect(box, &QCheckBox::clicked, box, [this, id] { clicked(id); });
    }
    int chosen() const { return m_chosen; }

private:
    void clicked(int id)
    {
        // Qt has already toggled the box when this runs, so the boxes are set to match m_chosen.
        // With 840 chosen, a click on 841 unchecks 840, checks 841 and stores 841; a second click
        // on 841 unchecks it and stores 0.
        if (id == m_chosen) {
            m_chosen = 0;
            setChecked(id, false);
            return;
        }
        // On the first click m_chosen is 0, which fits no box, so nothing is unchecked.
        setChecked(m_chosen, false);
        setChecked(id, true);
        m_chosen = id;
    }
    void setChecked(int id, bool checked)
    {
        for (const auto& [box, boxId] : m_boxes) {
            if (boxId == id)
                box->setChecked(checked);
        }
    }

    // The boxes belong to the dialog; only pointers are kept here.
    std::vector<std::pair<QCheckBox*, int>> m_boxes;
    int m_chosen = 0;
};

// Ids 841 and 844 give " Occlusion: Class II CO" on a new line; 0 and 844 give " Occlusion: CO".
// With 0 for both, only the start comes back, which the caller takes as nothing to store.
QByteArray occlusionLine(int chosenClass, int chosenRelation)
{
    QByteArray line(kOcclusionStart);
    for (const auto& c : kClasses) {
        if (c.id == chosenClass)
            line += c.text;
    }
    for (const auto& r : kRelations) {
        if (r.id == chosenRelation)
            line += r.text;
    }
    return line;
}

// Runs a field template (the functional one with its occlusion choice). 1 accepted, 0 cancelled.
int runFieldTemplate(const TemplateDef& def, const NoteTarget& target)
{
    creatingDialog(def.name);
    // Lives on the stack with the editor as parent, so it is destroyed on return, together with
    // the widgets made for it below.
    QDialog dialog(target.editor);
    dialog.setObjectName(QString::fromLatin1(def.name));
    dialog.setWindowTitle(QString::fromLatin1(def.title));
    auto* layout = new QVBoxLayout(&dialog);

    const bool functional = &def == &kFunctional;
    ExclusiveChoice classes;
    ExclusiveChoice relations;
    if (functional) {
        auto* occlusion = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("&Occlusion:"), &dialog);
        occlusion->addWidget(label);
        for (const auto& c : kClasses) {
            auto* box = new QCheckBox(QString::fromLatin1(c.caption), &dialog);
            box->setObjectName(QString::number(c.id));
            occlusion->addWidget(box);
            classes.add(box, c.id);
            // A label's access key needs a widget to go to, so Alt+O moves the focus to the first
            // class box.
            if (c.id == kClasses.front().id)
                label->setBuddy(box);
        }
        occlusion->addSpacing(12);
        for (const auto& r : kRelations) {
            auto* box = new QCheckBox(QString::fromLatin1(r.caption), &dialog);
            box->setObjectName(QString::number(r.id));
            occlusion->addWidget(box);
            relations.add(box, r.id);
        }
        occlusion->addStretch();
        layout->addLayout(occlusion);
    }

    auto* form = new QFormLayout;
    // Keeps each field next to its edit, so the accept step can take the label from the table and
    // the text from the screen in table order.
    std::vector<std::pair<const TemplateField*, QLineEdit*>> edits;
    for (const TemplateField& field : def.fields) {
        auto* edit = new QLineEdit(QString::fromLatin1(field.preset), &dialog);
        edit->setObjectName(QString::number(field.id));
        edit->setMaxLength(kFieldLimit);
        form->addRow(QString::fromLatin1(field.caption), edit);
        // A caption with an access key is drawn in two pieces, which together take a little more room
        // than the caption measured whole.
        if (QWidget* caption = form->labelForField(edit))
            caption->setMinimumWidth(caption->sizeHint().width() + 3);
        edits.emplace_back(&field, edit);
    }
    layout->addLayout(form);

    addOkCancel(dialog, *layout, QStringLiteral("OK/Post"), [&] {
        // The heading goes first; if it cannot be stored, no line follows that would stand in the
        // note without one.
        if (!target.append(def.header))
            return;
        if (functional) {
            const QByteArray line = occlusionLine(classes.chosen(), relations.chosen());
            // Longer than the bare start means that at least one box is chosen.
            if (line.size() > static_cast<qsizetype>(std::strlen(kOcclusionStart)) && !target.append(line))
                return;
        }
        for (const auto& [field, edit] : edits) {
            const QString text = edit->text().left(kFieldLimit);
            if (text.isEmpty())
                continue;
            // The stored label has no access key mark, unlike the caption. For an untouched lips
            // field the piece is a line break and " Lips: Normal".
            const QByteArray line = QByteArray("\r\n ") + field->label + ' ' + platform::toCp1252(text);
            if (!target.append(line))
                return;
        }
    });
    if (!edits.empty())
        edits.front().second->setFocus();
    return platform::runModal(dialog) == kOkId ? 1 : 0;
}

// The names of the custom note lines (definitions of type 11), in key order, as record bytes.
std::vector<QByteArray> customNoteLines()
{
    std::vector<QByteArray> lines;
    const DbFileDesc* definitions = DbFileForKey(FN_DEFINITION_DATA);
    // Without the definitions file the result is empty, and the custom notes dialog opens with an
    // empty list.
    if (!definitions || !DbOpenChecked(*definitions))
        return lines;
    char record[kDefinitionRecordLength + 1] = {};
    // The key starts with the definition type. The set is started with a prefix length of 1, so
    // the second byte is not compared and lines of this type come whatever their code.
    const unsigned char prefix[2] = {kDefinitionNoteTemplate, 0};
    int result = DbStartSet(kDefinitionKey, prefix, record, 1);
    while (result == 0) {
        // Copies the name out, because the next read uses the same record buffer again.
        lines.emplace_back(
            record + kDefinitionNameOffset,
            static_cast<qsizetype>(strnlen(record + kDefinitionNameOffset, kDefinitionNameWidth)));
        // A result other than 0 ends the loop, whether the set is finished or a read failed; the
        // lines gathered so far are kept.
        result = DbNextRecInSet(kDefinitionKey, record);
    }
    DbCloseChecked(*definitions);
    return lines;
}

int runCustomNotes(const NoteTarget& target)
{
    creatingDialog("TP_PRESCRIPTIONS");
    QDialog dialog(target.editor);
    dialog.setObjectName(QStringLiteral("TP_PRESCRIPTIONS"));
    dialog.setWindowTitle(QStringLiteral("Add to Clinical Notes - Custom Notes"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QString::number(kCustomNotesList));
    // Several lines can be chosen at once, each click switching one row on or off.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const QByteArray& line : customNoteLines()) {
        auto* item = new QListWidgetItem(platform::fromCp1252(line), list);
        // The record's bytes travel with the row, so the note gets exactly what the definition
        // holds and not the shown text converted back.
        item->setData(Qt::UserRole, line);
    }
    layout->addWidget(list);
    addOkCancel(dialog, *layout, QStringLiteral("OK"), [&] {
        // Walks the rows from the top, so the lines are stored in list order and not in the order
        // of the clicks. No heading is written, and with nothing selected the note stays
        // unchanged.
        for (int row = 0; row < list->count(); ++row) {
            const QListWidgetItem* item = list->item(row);
            if (item->isSelected() && !target.append("\r\n " + item->data(Qt::UserRole).toByteArray()))
                return;
        }
    });
    list->setFocus();
    return platform::runModal(dialog) == kOkId ? 1 : 0;
}

int runTemplate(int templateId, const NoteTarget& target)
{
    switch (templateId) {
    case kTemplateSoftTissue:
        return runFieldTemplate(kSoftTissue, target);
    case kTemplateOralHygiene:
        return runFieldTemplate(kOralHygiene, target);
    case kTemplateFunctional:
        return runFieldTemplate(kFunctional, target);
    case kTemplatePeriodontium:
        return runFieldTemplate(kPerio, target);
    case kTemplateCustomNotes:
        return runCustomNotes(target);
    // There is nothing to fill in, so the heading is appended at once and the result tells whether
    // it was stored.
    case kTemplateOrthodontic:
        return target.append(kOrthodonticText) ? 1 : 0;
    default:
        // An unknown id shows no dialog, appends nothing and counts as cancelled.
        return 0;
    }
}

} // namespace

int RunNoteTemplate(int templateId, QWidget* editor, const DbFileDesc& notesFile, uint32_t patient,
                    int32_t date)
{
    const NoteTarget target{editor, notesFile, patient, date};
    try {
        return runTemplate(templateId, target);
    } catch (const std::bad_alloc&) {
        // The dialog could not be made.
        PLR_ShowMessage(editor, 0, kNoDialogMessage, 0, 0, PLR_MB_SYSTEMMODAL);
        return 0;
    }
}

void setTemplateDialogHookForTesting(std::function<void(const QString&)> hook)
{
    // An empty function takes the hook out again. It stays set for all later dialogs, so a test
    // has to clear it when done.
    dialogHook() = std::move(hook);
}

int RunNoteTemplates(QWidget* editor, const DbFileDesc& notesFile, uint32_t patient, int32_t date)
{
    struct Choice
    {
        // Becomes the dialog's result when the button is clicked, so a template id must be neither
        // 0, which Qt uses for a rejected dialog, nor 2, the id of Cancel.
        int id;
        const char* text;
    };
    constexpr Choice kChoices[] = {
        {kTemplateSoftTissue, "&Soft Tissue"},    {kTemplateOralHygiene, "&Oral Hygiene"},
        {kTemplateFunctional, "&Functional"},     {kTemplateOrthodontic, "O&rthodontic"},
        {kTemplatePeriodontium, "&Periodontium"}, {kTemplateCustomNotes, "Custom &Notes"},
    };

    int chosen = kCancelId;
    try {
        creatingDialog("TP_CLINICALNOTES");
        QDialog chooser(editor);
        chooser.setObjectName(QStringLiteral("TP_CLINICALNOTES"));
        chooser.setWindowTitle(QStringLiteral("Clinical Notes"));
        auto* layout = new QVBoxLayout(&chooser);
        auto* group = new QGroupBox(QStringLiteral("Note Templates:"), &chooser);
        auto* buttons = new QVBoxLayout(group);
        QPushButton* first = nullptr;
        for (const Choice& choice : kChoices) {
            auto* button = new QPushButton(QString::fromLatin1(choice.text), group);
            button->setObjectName(QString::number(choice.id));
            buttons->addWidget(button);
            // The copy is what the click handler keeps, so it does not depend on the loop's
            // variable when the button is pressed later.
            const int id = choice.id;
            QObject::connect(button, &QPushButton::clicked, &chooser, [&chooser, id] { chooser.done(id); });
            if (!first)
                first = button;
        }
        layout->addWidget(group);
        auto* row = new QHBoxLayout;
        row->addStretch();
        QPushButton* cancel = addButton(chooser, *row, kCancelId, QStringLiteral("&Cancel"));
        QObject::connect(cancel, &QPushButton::clicked, &chooser, [&chooser] { chooser.done(kCancelId); });
        layout->addLayout(row);
        first->setFocus();
        first->setDefault(true);

        const int result = platform::runModal(chooser);
        // Escape or closing the window gives Rejected, which is 0; chosen then keeps kCancelId, so
        // callers see one value for each way of leaving.
        if (result != QDialog::Rejected)
            chosen = result;
    } catch (const std::bad_alloc&) {
        // The chooser could not be made: nothing is appended.
        PLR_ShowMessage(editor, 0, kNoDialogMessage, 0, 0, PLR_MB_SYSTEMMODAL);
        return kCancelId;
    }
    // The chooser is gone before the template runs, owned by the editor.
    if (chosen != kCancelId)
        RunNoteTemplate(chosen, editor, notesFile, patient, date);
    // Tells which template was picked, or kCancelId; the template's own result is not passed on,
    // so an id here does not mean that text was stored.
    return chosen;
}
