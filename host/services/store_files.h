// Internal helpers of the host services: the store's keys, an open data file for a scope, and the lock
// modes around a change.
#pragma once

#include "dbsession.h"
#include "exam_store.h"

#include <array>
#include <cstdint>
#include <cstring>

// Result for a null record or buffer pointer: the engine's bad-argument number. Nothing is read or
// written then.
constexpr int32_t kStoreBadArgument = PDB_ERR_BAD_ARGUMENT;

// The exam and score records the exam library hands over are the files' records byte for byte.
static_assert(sizeof(StoredExam) == kExamRecordLength);
static_assert(sizeof(ScoreRecord) == kScoreRecordLength);

// Keys 114 and 121: patient id, then the day number, 4 little-endian bytes each.
struct StoreKey
{
    std::array<unsigned char, kExamKeyLength> bytes{};

    static StoreKey of(int32_t patient, int32_t day)
    {
        StoreKey key;
        std::memcpy(key.bytes.data(), &patient, 4);
        std::memcpy(key.bytes.data() + 4, &day, 4);
        return key;
    }
};

inline const DbFileDesc& examFile()
{
    return *DbFileForKey(FN_EXAM_DATA);
}

inline const DbFileDesc& scoreFile()
{
    return *DbFileForKey(FN_SCORE_DATA);
}

// A data file opened with DbOpenChecked for the life of the object and closed with DbCloseChecked.
// When the open may not proceed (reported by the layer), ok() is false and error() is the layer's last
// error number of the open.
class StoreFile
{
public:
    explicit StoreFile(const DbFileDesc& desc) : m_desc(desc), m_ok(DbOpenChecked(desc) != 0)
    {
        if (!m_ok)
            m_error = DbLayer().lastError;
    }
    ~StoreFile()
    {
        if (m_ok)
            DbCloseChecked(m_desc);
    }
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    bool ok() const { return m_ok; }
    int32_t error() const { return m_error; }

private:
    const DbFileDesc& m_desc;
    bool m_ok;
    int32_t m_error = 0;
};

// Lock mode 6 (lock what is read or written) for a change, and lock mode 5 (keep the locks, take no
// new ones) after it, on every path.
class ChangeLocks
{
public:
    explicit ChangeLocks(bool beginNow = true)
    {
        if (beginNow)
            begin();
    }
    ~ChangeLocks() { DbLockISAM(5); }
    ChangeLocks(const ChangeLocks&) = delete;
    ChangeLocks& operator=(const ChangeLocks&) = delete;

    void begin() { DbLockISAM(6); }
};
