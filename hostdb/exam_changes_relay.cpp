// The relay of other workstations' exam changes to this desktop's message bus.
#include "exam_changes_relay.h"

#include "datapath.h"
#include "pdb/exam_changes.h"
#include "pdb/practice_db.h"
#include "plr.h"

#include <QByteArray>

#include <cstdint>
#include <limits>

std::optional<platform::ExamChangedNotice> relayedExamChange(const pdb::ExamChange& change)
{
    if (change.ownProcess || change.patient == 0 ||
        change.patient > uint32_t(std::numeric_limits<int32_t>::max()) ||
        change.day > uint32_t(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    const auto day = static_cast<int32_t>(change.day);
    int32_t year = 0;
    PLR_DateOut(day, &year, nullptr, nullptr); // 0 for a day that is no date
    if (year == 0)
        return std::nullopt;
    return platform::ExamChangedNotice{0, 0, static_cast<int32_t>(change.patient), day, true};
}

std::unique_ptr<pdb::ExamChangeListener> DbRelayExamChanges()
{
    const QByteArray dataPath = plr::dataPathSetting();
    if (!plr::dataPathCredentialProblem(dataPath).isEmpty())
        return nullptr;
    const std::string normalised = plr::normalisedDataPath(dataPath).toStdString();
    if (!pdb::isServerDataPath(normalised))
        return nullptr;
    return std::make_unique<pdb::ExamChangeListener>(normalised, [](const pdb::ExamChange& change) {
        if (const auto notice = relayedExamChange(change))
            platform::announceExamChanged(*notice);
    });
}
