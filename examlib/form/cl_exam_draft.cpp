// The exam form's crash draft: what the clinician changed and has not saved (the exam with its TMD
// symptoms as the controls show them, and the notes editor's unsaved text) kept in a private file of the
// suite home, and offered back when the exam is opened again after the program ended unexpectedly.
#include "cl_exam.h"

#include "drafts.h"
#include "exam_errors.h"
#include "form_support.h"
#include "ini.h"
#include "messagebox.h"
#include "short_date.h"

#include <QFile>
#include <QScopedValueRollback>
#include <QtEndian>
#include <QTimer>

#include <array>
#include <cstring>
#include <optional>

using namespace formsupport;

namespace {

// How often the form looks whether its draft must be written: a change is in the draft within this.
constexpr int kDraftIntervalMs = 500;

// The payload of an exam draft: its kind and layout, the exam's key, the exam record, the index
// baseline, then the note (a flag byte, patient, day, length and the text).
constexpr char kDraftKind[8] = {'C', 'L', 'E', 'X', 'A', 'M', '0', '1'};
constexpr qsizetype kFixedSize =
    static_cast<qsizetype>(sizeof kDraftKind + 8 + sizeof(ExamRecord) + sizeof(StoredExam) + 13);
// A clinical note holds 4000 characters; a draft's note is the editor's text, which the editor keeps to
// that limit in record characters.
constexpr quint32 kMaxNoteBytes = 4 * kServiceTextBufferSize;

struct ExamDraft
{
    ExamRecord record{};
    std::array<uint8_t, sizeof(StoredExam)> indexBaseline{};
    std::optional<platform::DraftNote> note;
};

template <typename T> void appendWord(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    out.append(bytes, sizeof bytes);
}

template <typename T> T wordAt(const QByteArray& in, qsizetype at)
{
    return qFromLittleEndian<T>(in.constData() + at);
}

QByteArray encodeDraft(const ExamDraft& draft)
{
    QByteArray out(kDraftKind, sizeof kDraftKind);
    appendWord<qint32>(out, draft.record.exam.patientId);
    appendWord<qint32>(out, draft.record.exam.examDate);
    out.append(reinterpret_cast<const char*>(&draft.record), sizeof(ExamRecord));
    out.append(reinterpret_cast<const char*>(draft.indexBaseline.data()),
               static_cast<qsizetype>(draft.indexBaseline.size()));
    out.append(draft.note ? '\1' : '\0');
    appendWord<quint32>(out, draft.note ? draft.note->patient : 0);
    appendWord<qint32>(out, draft.note ? draft.note->day : 0);
    appendWord<quint32>(out, draft.note ? static_cast<quint32>(draft.note->text.size()) : 0);
    if (draft.note)
        out.append(draft.note->text);
    return out;
}

// The draft of exactly this layout and kind, whose key is the exam's inside it; nothing otherwise.
std::optional<ExamDraft> decodeDraft(const QByteArray& in)
{
    if (in.size() < kFixedSize || !in.startsWith(QByteArray::fromRawData(kDraftKind, sizeof kDraftKind)))
        return std::nullopt;
    ExamDraft draft;
    qsizetype at = sizeof kDraftKind;
    const qint32 patient = wordAt<qint32>(in, at);
    const qint32 date = wordAt<qint32>(in, at + 4);
    at += 8;
    std::memcpy(&draft.record, in.constData() + at, sizeof(ExamRecord));
    at += static_cast<qsizetype>(sizeof(ExamRecord));
    std::memcpy(draft.indexBaseline.data(), in.constData() + at, draft.indexBaseline.size());
    at += static_cast<qsizetype>(draft.indexBaseline.size());
    const char hasNote = in.at(at);
    const quint32 notePatient = wordAt<quint32>(in, at + 1);
    const qint32 noteDay = wordAt<qint32>(in, at + 5);
    const quint32 noteLength = wordAt<quint32>(in, at + 9);
    at += 13;
    if (patient != draft.record.exam.patientId || date != draft.record.exam.examDate || patient == 0 ||
        (hasNote != 0 && hasNote != 1) || noteLength > kMaxNoteBytes || in.size() != at + noteLength ||
        (hasNote == 0 && noteLength != 0))
        return std::nullopt;
    if (hasNote)
        draft.note = platform::DraftNote{notePatient, noteDay, in.mid(at)};
    return draft;
}

// The parts of an exam that the form saves: the stored exam, its score and its TMD symptoms.
bool savedPartsDiffer(const ExamRecord& a, const ExamRecord& b)
{
    return std::memcmp(&a.exam, &b.exam, sizeof a.exam) != 0 ||
           std::memcmp(&a.score, &b.score, sizeof a.score) != 0 ||
           std::memcmp(a.tmdSymptoms, b.tmdSymptoms, sizeof a.tmdSymptoms) != 0;
}

// The drafted exam as the form shows it again: the patient and the clinical note are the ones of the
// exam just loaded (the note is the notes editor's to store; a recovered note waits for the editor), and
// the exam keeps the key and the new-or-saved state of this load.
ExamRecord restoredExam(const ExamRecord& drafted, const ExamRecord& loaded, bool newExam)
{
    ExamRecord restored = drafted;
    restored.header = loaded.header;
    std::memcpy(restored.clinicalNote, loaded.clinicalNote, sizeof restored.clinicalNote);
    restored.filedDate = loaded.filedDate;
    if (newExam)
        restored.exam.flags |= kExamFlagNew;
    else
        restored.exam.flags &= static_cast<uint8_t>(~kExamFlagNew);
    return restored;
}

// The note that the draft must keep: the editor's unsaved text, or else a recovered text the editor has
// not taken yet.
std::optional<platform::DraftNote> noteToKeep()
{
    if (std::optional<platform::DraftNote> unsaved = platform::unsavedNote())
        return unsaved;
    return platform::recoveredNote();
}

} // namespace

QString ExamDraftPath(int32_t patient, int32_t examDate)
{
    return plr::homeFolder() + QStringLiteral("/drafts/exam-%1-%2.draft").arg(patient).arg(examDate);
}

void TClExamForm::startDraftKeeping()
{
    if (!m_draftTimer) {
        m_draftTimer = new QTimer(this);
        m_draftTimer->setInterval(kDraftIntervalMs);
        connect(m_draftTimer, &QTimer::timeout, this, &TClExamForm::KeepDraft);
    }
    m_draftKeeping = true;
    m_draftTimer->start();
}

void TClExamForm::KeepDraft()
{
    if (!m_draftKeeping || !m_controlsReady || m_draftFile.isEmpty())
        return;
    // The exam as the controls show it now, every page whole; a count that is not a number (yet) stays as
    // last gathered.
    ExamDraft draft;
    draft.record = m_exam;
    {
        const QScopedValueRollback<bool> keepCounts(m_keepCountsNotNumbers, true);
        GatherPage(draft.record, kPageAll);
    }
    draft.note = noteToKeep();
    if (!savedPartsDiffer(draft.record, m_draftLoaded) && !draft.note) {
        if (!m_draftWritten.isEmpty() || QFile::exists(m_draftFile))
            platform::removeDraftFile(m_draftFile);
        m_draftWritten.clear();
        return;
    }
    std::memcpy(draft.indexBaseline.data(), m_indexBaseline.data(), draft.indexBaseline.size());
    const QByteArray payload = encodeDraft(draft);
    if (payload == m_draftWritten)
        return;
    // A draft that cannot be written is tried again at the next look; the exam itself is unharmed. The
    // failure is told once (not at every look), and again only after a write has succeeded meanwhile.
    QString error;
    if (platform::writeDraftFile(m_draftFile, payload, &error)) {
        m_draftWritten = payload;
        m_draftWriteFailed = false;
    } else if (!m_draftWriteFailed) {
        m_draftWriteFailed = true;
        qWarning("The unsaved work on the exam is not in its crash draft %s: %s", qUtf8Printable(m_draftFile),
                 qUtf8Printable(error));
    }
}

void TClExamForm::stopDraftKeeping()
{
    if (m_draftKeeping)
        KeepDraft(); // what is still unsaved (a recovered note the editor never showed) stays
    m_draftKeeping = false;
    if (m_draftTimer)
        m_draftTimer->stop();
}

void TClExamForm::draftSaved()
{
    if (!m_draftFile.isEmpty())
        platform::removeDraftFile(m_draftFile);
    m_draftWritten.clear();
    m_draftLoaded = m_exam;
    // A save may have moved the exam to another date.
    m_draftFile = ExamDraftPath(m_exam.exam.patientId, m_exam.exam.examDate);
}

void TClExamForm::discardDraft()
{
    if (!m_draftFile.isEmpty())
        platform::removeDraftFile(m_draftFile);
    m_draftWritten.clear();
    platform::setRecoveredNote(std::nullopt);
    // Nothing of this exam is kept any more; the next exam loaded starts keeping again.
    m_draftKeeping = false;
}

void TClExamForm::offerDraftOfLoad()
{
    if (!m_offerDraft)
        return;
    m_offerDraft = false;
    RecoverDraft();
}

bool TClExamForm::draftNoteUnsaved(const platform::DraftNote& note)
{
    if (note.patient != static_cast<uint32_t>(m_exam.exam.patientId))
        return false;
    std::array<char, kServiceTextBufferSize> stored{};
    const int32_t noteDate = DayToExamDate(note.day);
    if (noteDate == m_exam.exam.examDate)
        std::memcpy(stored.data(), m_exam.clinicalNote, stored.size() - 1);
    else
        callService(m_services.ReadClinicalNote, static_cast<QWidget*>(this), m_exam.exam.patientId, noteDate,
                    stored.data(), kServiceTextBufferSize - 1);
    return note.text != QByteArray(stored.data());
}

void TClExamForm::RecoverDraft()
{
    const QString file = ExamDraftPath(m_exam.exam.patientId, m_exam.exam.examDate);
    // A draft this form wrote itself (the same exam loaded again) is its own unsaved work, not a
    // recovery.
    const QByteArray ownDraft = file == m_draftFile ? m_draftWritten : QByteArray();
    m_draftFile = file;
    m_draftLoaded = m_exam;
    m_draftWritten.clear();
    m_draftKeeping = true;
    if (m_draftTimer)
        m_draftTimer->start();

    const std::optional<QByteArray> payload = platform::readDraftFile(file);
    if (!payload) {
        // A file that is not a whole draft of ours is never trusted, and goes.
        if (QFile::exists(file))
            platform::removeDraftFile(file);
        return;
    }
    if (!ownDraft.isEmpty() && *payload == ownDraft) {
        m_draftWritten = ownDraft;
        return;
    }
    std::optional<ExamDraft> draft = decodeDraft(*payload);
    if (!draft || draft->record.exam.patientId != m_exam.exam.patientId ||
        draft->record.exam.examDate != m_exam.exam.examDate) {
        platform::removeDraftFile(file);
        return;
    }
    if (draft->note && !draftNoteUnsaved(*draft->note))
        draft->note.reset();
    if (!savedPartsDiffer(draft->record, m_exam) && !draft->note) {
        platform::removeDraftFile(file);
        return;
    }

    platform::setArrowCursor();
    const QString question = QStringLiteral("An unsaved exam of %1 was recovered after the program ended "
                                            "unexpectedly. Restore it?")
                                 .arg(ShortDateText(m_exam.exam.examDate));
    if (platform::questionBox(this, QStringLiteral("Clinical Record"), question,
                              platform::BoxButtons::YesNo) != platform::BoxAnswer::Yes) {
        platform::removeDraftFile(file);
        return;
    }

    // The exam as it was left, as changed: the baseline stays the exam as stored, so nothing is written
    // until the clinician saves.
    m_exam = restoredExam(draft->record, m_exam, m_newFlag);
    std::memcpy(m_indexBaseline.data(), draft->indexBaseline.data(), m_indexBaseline.size());
    platform::setRecoveredNote(draft->note);
    m_draftWritten = *payload;
    UpdateControls(m_exam, kPageAll);
    SetAllTabsConsidered();
    UpdateDeleteItem();
    showExamState();
}
