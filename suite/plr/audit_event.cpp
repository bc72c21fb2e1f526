// Events of changes outside the practice database, appended to the trail of the database at the data path.
#include "audit_event.h"

#include "datapath.h"

#include <QByteArray>

#include <string>

namespace plr {

AuditAppend appendAuditEventAtDataPath(const pdb::AuditEvent& event)
{
    const QByteArray dataPath = dataPathSetting();
    AuditAppend result;
    result.shownPath = shownDataPath(dataPath);
    result.problem = dataPathCredentialProblem(dataPath);
    if (!result.problem.isEmpty())
        return result;
    std::string error;
    if (pdb::appendAuditEvent(normalisedDataPath(dataPath).toStdString(), event, error))
        return result;
    result.problem = withoutCredentials(QString::fromStdString(error), dataPath);
    if (result.problem.isEmpty())
        result.problem = QStringLiteral("the audit trail could not be written");
    return result;
}

} // namespace plr
