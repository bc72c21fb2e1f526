// Owning guards of a practice database session and of a data file opened in it, for callers that do a
// short piece of work in a session of their own: whatever they hold is ended or closed on every path.
#pragma once

#include "pdb/pdb.h"

#include <cstdint>

namespace pdb {

// A session of its own (PDB_StartSession), ended when the guard goes: its files and sets closed, its record
// locks freed. id() is 0 (and the guard false) when no session could be had: no database initialised, no
// handle or lock file, or on a server no connection.
class Session
{
public:
    Session() : m_id(PDB_StartSession(1)) {}
    ~Session()
    {
        if (m_id != 0)
            PDB_EndSession(m_id);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    uint16_t id() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }
    // The error number of the session's last call; PDB_ERR_NO_SESSION when no session was had.
    uint16_t lastError() const
    {
        return m_id != 0 ? PDB_GetLastErrorNum(m_id) : static_cast<uint16_t>(PDB_ERR_NO_SESSION);
    }

private:
    uint16_t m_id;
};

// A data file opened in a session (PDB_OpenFile), closed when the guard goes. Declare it after its
// session, so that it closes first (a session that ends closes its files anyway). handle() is 0 (and the
// guard false) when the file could not be opened, the session's lastError() saying why (5 no such file,
// 46 in exclusive use elsewhere, 21 the lock file), or when the session was not had.
class OpenFile
{
public:
    OpenFile(const Session& session, int16_t fileNumber)
        : m_handle(session ? PDB_OpenFile(session.id(), fileNumber) : 0)
    {}
    ~OpenFile()
    {
        if (m_handle != 0)
            PDB_CloseFile(m_handle);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    uint32_t handle() const { return m_handle; }
    explicit operator bool() const { return m_handle != 0; }

private:
    uint32_t m_handle;
};

} // namespace pdb
