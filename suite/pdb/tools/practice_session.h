// pdbtool's database session: one PDB_* session on a practice database with the files it has opened.
#pragma once

#include "record_fields.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <stdexcept>

namespace pdbtool {

// A failed database call or bad input, with the message pdbtool prints.
class ToolError : public std::runtime_error
{
public:
    explicit ToolError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class PracticeSession
{
public:
    // Opens the practice database at `dataPath` and starts a session (lock mode 0: no record locks).
    // Throws ToolError when there is no practice database there or no session can be had.
    explicit PracticeSession(const QString& dataPath);
    // Closes every file opened through this session and ends the session.
    ~PracticeSession();
    PracticeSession(const PracticeSession&) = delete;
    PracticeSession& operator=(const PracticeSession&) = delete;

    uint16_t session() const { return m_session; }
    // The handle of the file, opened on first use. Throws ToolError when it cannot be opened.
    uint32_t file(int16_t fileNumber);

    // Adds the record (the whole record; a variable-length record's length comes from its contents).
    // Throws ToolError with the error number when the engine refuses it.
    void add(int16_t fileNumber, const QByteArray& record);
    void add(const RecordBuilder& record) { add(record.file().number, record.bytes()); }

    uint16_t lastError() const;
    // "error N (meaning)" of the last call.
    QString lastErrorText() const;

private:
    uint16_t m_session = 0;
    std::map<int16_t, uint32_t> m_files;
};

} // namespace pdbtool
