// The signature dialog, the pad widget, and the signature note's storage in a session of the module's own.
#include "signature_dialog.h"

#include "codec.h"
#include "messagebox.h"
#include "pdb/audit.h"
#include "pdb/pdb.h"
#include "pdb/practice_files.h"
#include "pdb/session.h"
#include "plr.h"
#include "users.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cstring>
#include <vector>

namespace inkpad {
namespace {

// Builds the search key: the type in byte 0, the patient in bytes 1 to 4, the day in bytes 5 to 8,
// the rest zero. The numbers are copied in the machine's byte order, so on a little-endian machine
// patient 1001 gives E9 03 00 00. The record in addSignatureNote holds both fields one byte
// further on, at 2 and 6, so the offsets of one must not be used for the other.
std::array<unsigned char, 16> signatureKey(uint32_t patient, int32_t day)
{
    std::array<unsigned char, 16> key{};
    key[0] = pdb::kNoteSignature;
    std::memcpy(key.data() + 1, &patient, 4);
    std::memcpy(key.data() + 5, &day, 4);
    return key;
}

QString dateText(int32_t day)
{
    char buffer[32] = {};
    PLR_FormatNDate2000(day, buffer);
    return QString::fromLatin1(buffer);
}

void errorBox(QWidget* owner, const QString& text)
{
    platform::errorBox(owner, text);
}

} // namespace

// ---- Storage ---------------------------------------------------------------------------------------

std::optional<QByteArray> readSignatureNote(uint32_t patient, int32_t day)
{
    // The session is declared before the file, so on every return the file is closed first and the
    // session ended after it. No value means that no note was found or it could not be read; an
    // empty array means a note without text.
    const pdb::Session session;
    const pdb::OpenFile notes(session, pdb::FN_NOTE_DATA);
    if (!notes)
        return std::nullopt;
    const auto key = signatureKey(patient, day);
    std::array<char, pdb::kNoteFixedLength + 28> fixed{};
    // Finding the record also selects it: the length and read calls below get just the handle and
    // work on the record found here.
    if (!PDB_FindRec(notes.handle(), pdb::kNoteKey, key.data(), fixed.data()))
        return std::nullopt;
    const int32_t length = PDB_GetVarRecLength(notes.handle());
    if (length <= pdb::kNoteHeaderLength)
        return QByteArray();
    std::vector<char> record(static_cast<std::size_t>(length) + 1, '\0');
    if (!PDB_ReadEntireVarRec(notes.handle(), record.data()))
        return std::nullopt;
    // The text ends at its zero byte or, if there is none, at the end of the record. A short text
    // such as DR1 may be followed by padding, and strnlen still gives 3.
    const char* text = record.data() + pdb::kNoteHeaderLength;
    return QByteArray(text, static_cast<qsizetype>(
                                strnlen(text, static_cast<std::size_t>(length - pdb::kNoteHeaderLength))));
}

// Returns 0 when stored, otherwise the engine's error number. It does not look for an existing
// note first: a second signature for the same patient and day comes back from PDB_AddRec as
// PDB_ERR_DUPLICATE_KEY, which leaves no gap between looking and storing.
int addSignatureNote(uint32_t patient, int32_t day, const QByteArray& text)
{
    const pdb::Session session;
    const pdb::OpenFile notes(session, pdb::FN_NOTE_DATA);
    if (!notes)
        return session.lastError();
    // Header, text, its zero byte; at least the 36-byte fixed part.
    std::vector<char> record(
        std::max<std::size_t>(pdb::kNoteFixedLength, pdb::kNoteHeaderLength + text.size() + 1), '\0');
    record[0] = static_cast<char>(pdb::kNoteSignature);
    std::memcpy(record.data() + 2, &patient, 4);
    std::memcpy(record.data() + 6, &day, 4);
    // The zero byte after the text needs no step of its own, since the record was filled with
    // zeros and sized one byte longer than header and text.
    std::memcpy(record.data() + pdb::kNoteHeaderLength, text.constData(),
                static_cast<std::size_t>(text.size()));
    // Has to come before PDB_AddRec and name the same session, so that the audit action is in
    // place when the record is added.
    pdb::setNextAuditAction(session.id(), "sign");
    return PDB_AddRec(notes.handle(), record.data());
}

// ---- The pad -----------------------------------------------------------------------------------------

SignaturePad::SignaturePad(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(300, 90);
    // Qt then does not clear the background before painting, so paintEvent must fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
}

void SignaturePad::setStrokes(const QList<Stroke>& strokes)
{
    m_strokes = strokes;
    update();
}

void SignaturePad::clear()
{
    m_strokes.clear();
    // Clearing in the middle of a stroke must end it too, or the next mouse move would reach for
    // the last stroke of an empty list.
    m_drawing = false;
    update();
}

// Strokes are kept in pad units, not pixels, so they do not depend on the window's size. A
// position halfway across the widget becomes half of kPadWidth. While the button is held the mouse
// may leave the widget, so the result is clamped: a position at x -3 gives 0 and one at the right
// edge gives kPadWidth - 1.
QPoint SignaturePad::toPad(const QPointF& p) const
{
    const double x = p.x() * kPadWidth / std::max(1, width());
    const double y = p.y() * kPadHeight / std::max(1, height());
    return {std::clamp(static_cast<int>(x), 0, kPadWidth - 1),
            std::clamp(static_cast<int>(y), 0, kPadHeight - 1)};
}

// The way back from pad units to pixels, done in floating point so that lines stay smooth when the
// widget is larger than the pad's grid.
QPointF SignaturePad::toWidget(const QPoint& p) const
{
    return {p.x() * static_cast<double>(width()) / kPadWidth,
            p.y() * static_cast<double>(height()) / kPadHeight};
}

void SignaturePad::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
    const int baseline = height() * 3 / 4;
    painter.drawLine(10, baseline, width() - 10, baseline);
    painter.drawText(12, baseline - 4, QStringLiteral("X"));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const Stroke& stroke : m_strokes) {
        // A path of one point has no line to draw, so a dot is drawn as a point; the round pen
        // makes it visible.
        if (stroke.size() == 1) {
            painter.drawPoint(toWidget(stroke.front()));
            continue;
        }
        // Relies on each stroke having at least one point. A mouse press starts a stroke with its
        // first point, and decodeSignature refuses empty ones.
        QPainterPath path(toWidget(stroke.front()));
        for (qsizetype i = 1; i < stroke.size(); ++i)
            path.lineTo(toWidget(stroke[i]));
        painter.drawPath(path);
    }
    painter.setPen(QPen(Qt::gray, 1));
    // One pixel less in width and height, as drawRect would otherwise put the right and bottom
    // edges outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SignaturePad::mousePressEvent(QMouseEvent* event)
{
    // The one place that checks for read-only: moves and releases do nothing unless a press has
    // set m_drawing.
    if (m_readOnly || event->button() != Qt::LeftButton)
        return;
    m_drawing = true;
    m_strokes.append(Stroke{toPad(event->position())});
    update();
}

void SignaturePad::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drawing)
        return;
    const QPoint p = toPad(event->position());
    // Several mouse positions can fall on the same pad unit; a repeat of the last point is
    // skipped, as it would add just a step of 0,0.
    if (m_strokes.back().back() != p)
        m_strokes.back().append(p);
    update();
}

void SignaturePad::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button does not end the stroke. The release adds no point, as the moves
    // have already recorded the way there.
    if (m_drawing && event->button() == Qt::LeftButton)
        m_drawing = false;
}

// ---- The dialog --------------------------------------------------------------------------------------

SignatureDialog::SignatureDialog(QWidget* owner, uint32_t patient, int32_t day, const QString& patientName,
                                 const std::optional<QByteArray>& existing)
    : QDialog(owner), m_patient(patient), m_day(day)
{
    setObjectName(QStringLiteral("InkpadSignature"));
    setWindowTitle(QStringLiteral("Provider Signature"));

    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("Heading"));
    m_pad = new SignaturePad(this);
    m_pad->setObjectName(QStringLiteral("SignaturePad"));
    auto* status = new QLabel(this);
    status->setObjectName(QStringLiteral("SignedBy"));

    const QString who = patientName.isEmpty() ? QStringLiteral("patient %1").arg(patient) : patientName;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (existing) {
        // A signed note: who signed and when, nothing to store.
        const auto signature = decodeSignature(*existing);
        // Taken apart from the decoding, so an older note that holds just DR1 still names its
        // signer. An empty text, which the caller passes when a signed note cannot be read, ends
        // up as (unknown).
        const QString signer = signerOf(*existing);
        // Both values go into one arg call, so a percent sign and digit within the patient's name
        // are not taken for a placeholder.
        heading->setText(QStringLiteral("Clinical note of %1 for %2").arg(dateText(day), who));
        if (signature) {
            status->setText(QStringLiteral("Signed by %1 on %2 at %3")
                                .arg(signer.isEmpty() ? QStringLiteral("(unknown)") : signer,
                                     dateText(signature->day),
                                     signature->time.toString(QStringLiteral("HH:mm"))));
            m_pad->setStrokes(signature->strokes);
        } else {
            status->setText(
                QStringLiteral("Signed by %1").arg(signer.isEmpty() ? QStringLiteral("(unknown)") : signer));
        }
        m_pad->setReadOnly(true);
        m_pad->setCursor(Qt::ArrowCursor);
        auto* close = new QPushButton(QStringLiteral("Close"), this);
        // Shares the name 2 with Cancel in the other branch, and like it rejects, so viewing a
        // signed note does not end as accepted.
        close->setObjectName(QStringLiteral("2"));
        close->setDefault(true);
        buttons->addWidget(close);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        heading->setText(
            QStringLiteral("Sign the clinical note of %1 for %2 below.").arg(dateText(day), who));
        status->setText(QStringLiteral("Signing as %1").arg(plr::loggedInUserId()));
        auto* clear = new QPushButton(QStringLiteral("C&lear"), this);
        clear->setObjectName(QStringLiteral("ClearPad"));
        // Buttons in a QDialog are auto-default unless told otherwise. With this off for all
        // three, Enter in the dialog does not pick one of them as its default.
        clear->setAutoDefault(false);
        auto* ok = new QPushButton(QStringLiteral("&OK"), this);
        ok->setObjectName(QStringLiteral("1"));
        ok->setAutoDefault(false);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("2"));
        cancel->setAutoDefault(false);
        buttons->insertWidget(0, clear);
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        connect(clear, &QPushButton::clicked, m_pad, &SignaturePad::clear);
        // OK leads to onOk rather than straight to accept, so the dialog closes as accepted only
        // once the note is stored.
        connect(ok, &QPushButton::clicked, this, &SignatureDialog::onOk);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_pad, 1);
    layout->addWidget(status);
    layout->addLayout(buttons);
    resize(560, 280);
}

void SignatureDialog::onOk()
{
    if (m_pad->isEmpty()) {
        platform::informationBox(this, QStringLiteral("Sign on the pad before choosing OK."));
        return;
    }
    Signature signature;
    signature.signer = plr::loggedInUserId();
    // The day of signing, not the note's day: a note of day 117990 signed on day 118000 is stored
    // under 117990 with 118000 in its text.
    signature.day = PLR_SysDate(0, nullptr);
    const QTime now = QTime::currentTime();
    // Drops the milliseconds, as the text holds just hours, minutes and seconds: 14:32:05 is
    // written as 143205.
    signature.time = QTime(now.hour(), now.minute(), now.second());
    signature.strokes = m_pad->strokes();
    const int error = addSignatureNote(m_patient, m_day, encodeSignature(signature));
    if (error == PDB_ERR_DUPLICATE_KEY) {
        errorBox(this, QStringLiteral(
                           "This clinical note has been signed meanwhile; the signature was not stored."));
        // Trying again could not succeed, since the other signature holds the key, so the dialog
        // closes and the caller gets 0.
        reject();
        return;
    }
    if (error != 0) {
        errorBox(this, QStringLiteral("The signature could not be stored.\nError number: %1.").arg(error));
        // After any other error the dialog stays open with the strokes still on the pad, so OK can
        // be tried again.
        return;
    }
    accept();
}

} // namespace inkpad
