// The relay of other workstations' exam changes to this desktop's message bus.
#include "exam_changes_relay.h"

#include "datapath.h"
#include "desktop_bus.h"
#include "pdb/exam_changes.h"
#include "pdb/practice_db.h"
#include "plr.h"

#include <QByteArray>

#include <array>

std::unique_ptr<pdb::ExamChangeListener> DbRelayExamChanges()
{
    std::array<char, 260> path{};
    PLR_GetDataPath(path.data(), static_cast<int32_t>(path.size()));
    const QByteArray dataPath(path.data());
    if (!plr::dataPathCredentialProblem(dataPath).isEmpty())
        return nullptr;
    const std::string normalised = plr::normalisedDataPath(dataPath).toStdString();
    if (!pdb::isServerDataPath(normalised))
        return nullptr;
    return std::make_unique<pdb::ExamChangeListener>(normalised, [](const pdb::ExamChange& change) {
        if (change.ownProcess)
            return;
        platform::announceExamChanged(
            {0, 0, static_cast<int32_t>(change.patient), static_cast<int32_t>(change.day), true});
    });
}
