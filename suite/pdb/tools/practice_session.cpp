// pdbtool's database session over the PDB_* interface.
#include "practice_session.h"

#include "pdb/pdb.h"
#include "pdb/practice_db.h"

#include <QDir>

namespace pdbtool {

// Opens a practice database, holds one session on it and adds records through file handles opened
// on demand. The constructor initialises the database first and starts the session only on answer
// 1; each failure on the way becomes a ToolError. file() keeps every handle it opens in m_files,
// so a file is opened once per session, and the destructor closes those handles before it ends the
// session. add() gets its handle from file(), and both build their messages with lastErrorText(),
// which reads the session's last error number.
PracticeSession::PracticeSession(const QString& dataPath)
{
    const QByteArray path = QDir::toNativeSeparators(dataPath).toLocal8Bit();
    const int16_t init = PDB_InitDataBase(path.constData());
    if (init == 2)
        throw ToolError(QStringLiteral("no practice database in %1").arg(dataPath));
    if (init != 1)
        throw ToolError(
            QStringLiteral("%1 does not hold a practice database that can be opened (answer %2: %3)")
                .arg(dataPath)
                .arg(init)
                .arg(QString::fromStdString(pdb::lastInitError())));
    m_session = PDB_StartSession(1);
    if (m_session == 0)
        throw ToolError(QStringLiteral("no database session could be started on %1").arg(dataPath));
    PDB_LKISAM(m_session, 0);
}

PracticeSession::~PracticeSession()
{
    for (const auto& [number, handle] : m_files)
        PDB_CloseFile(handle);
    if (m_session != 0)
        PDB_EndSession(m_session);
}

// A failed open leaves nothing in m_files, so the next call for the same number tries again.
uint32_t PracticeSession::file(int16_t fileNumber)
{
    const auto it = m_files.find(fileNumber);
    if (it != m_files.end())
        return it->second;
    const uint32_t handle = PDB_OpenFile(m_session, fileNumber);
    if (handle == 0)
        throw ToolError(QStringLiteral("file %1 cannot be opened: %2").arg(fileNumber).arg(lastErrorText()));
    m_files.emplace(fileNumber, handle);
    return handle;
}

void PracticeSession::add(int16_t fileNumber, const QByteArray& record)
{
    const pdb::FileDef* def = pdb::findFile(fileNumber);
    if (def == nullptr)
        throw ToolError(QStringLiteral("no practice file %1").arg(fileNumber));
    // The engine reads at least the fixed length from the buffer.
    QByteArray buffer = record;
    // A 10-byte record for a file with recordLength 64 gets 54 zero bytes, as the engine would
    // otherwise read past the buffer. A longer record keeps its length.
    if (buffer.size() < def->recordLength)
        buffer.resize(def->recordLength, '\0');
    // file() runs first as an argument, so a failed open throws its own message. lastError() is
    // read only after PDB_AddRec has returned 0, and the record counts as added only if both are
    // 0.
    if (PDB_AddRec(file(fileNumber), buffer.constData()) != 0 || lastError() != 0)
        throw ToolError(
            QStringLiteral("adding a record to file %1 failed: %2").arg(fileNumber).arg(lastErrorText()));
}

uint16_t PracticeSession::lastError() const
{
    return PDB_GetLastErrorNum(m_session);
}

QString PracticeSession::lastErrorText() const
{
    const uint16_t e = lastError();
    const char* meaning = "";
    switch (e) {
    case PDB_ERR_DUPLICATE_KEY:
        meaning = " (a record with the same unique key exists)";
        break;
    case PDB_ERR_LOCKED:
        meaning = " (record locked by another session)";
        break;
    case PDB_ERR_NO_RECORD:
        meaning = " (no record)";
        break;
    case PDB_ERR_TOO_LONG:
        meaning = " (the record is longer than the file takes)";
        break;
    case PDB_ERR_OUTCOME_UNKNOWN:
        meaning = " (the connection was lost; whether the write was done is unknown)";
        break;
    case PDB_ERR_OPEN_DAMAGED:
        meaning = " (the file is damaged)";
        break;
    default:
        break;
    }
    // A storage failure (damage, I/O) carries the storage's own reason.
    const std::string reason = e == PDB_ERR_STORAGE || e == PDB_ERR_BUSY || e == PDB_ERR_FULL
                                   ? pdb::lastStorageError(m_session)
                                   : "";
    // The storage's reason takes the place of the fixed meaning. Without one, the storage, busy
    // and full codes give just "error N", as the switch has no text for them.
    if (!reason.empty())
        return QStringLiteral("error %1: %2").arg(e).arg(QString::fromStdString(reason));
    return QStringLiteral("error %1%2").arg(e).arg(QLatin1String(meaning));
}

} // namespace pdbtool
