// Events of changes outside the practice database, appended to the trail of the database at the data path.
#include "audit_event.h"

#include "datapath.h"
#include "plr.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace plr {
namespace {

// The data path setting whole: the buffer grows until the copy no longer fills it.
QByteArray wholeDataPath()
{
    std::vector<char> buffer(260);
    for (;;) {
        const int32_t size = static_cast<int32_t>(buffer.size());
        const int32_t copied = PLR_GetDataPath(buffer.data(), size);
        if (copied < size - 1)
            return QByteArray(buffer.data(), copied);
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

AuditAppend appendAuditEventAtDataPath(const pdb::AuditEvent& event)
{
    const QByteArray dataPath = wholeDataPath();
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
