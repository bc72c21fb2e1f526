// Changes made outside the practice database (the condition codes, the practice's users, failed logins)
// appended to the audit trail of the practice database at the suite's data path.
#pragma once

#include "plr_export.h"

#include "pdb/audit.h"

#include <QString>

namespace plr {

// What became of an event.
struct AuditAppend
{
    QString problem;   // empty when the event is in the trail; otherwise why not, never with a credential
    QString shownPath; // the data path as it may be shown in a message (shownDataPath)
    bool appended() const { return problem.isEmpty(); }
};

// Appends `event` to the audit trail of the practice database at the data path ("DataPath" of
// [GENERAL], read whole however long it is). A data path that carries a credential is refused before it
// is used; the engine's reason for a failure comes back with the data path in its shown form. The event
// type is the engine's, so a caller links the practice database engine too.
PLR_EXPORT AuditAppend appendAuditEventAtDataPath(const pdb::AuditEvent& event);

} // namespace plr
