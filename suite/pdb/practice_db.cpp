// Creating and checking practice database folders, and the table of files the engine works with.
#include "practice_db.h"

#include "key_codec.h"
#include "schema.h"
#include "storage.h"

#include <filesystem>
#include <mutex>

namespace pdb {

namespace engine {
std::string lastStorageErrorOf(uint16_t session);
}

namespace {

std::mutex& filesMutex()
{
    static std::mutex m;
    return m;
}

std::span<const FileDef>& testFiles()
{
    static std::span<const FileDef> files;
    return files;
}

// Problems listed per file before the rest are summed up in one line.
constexpr size_t kProblemsPerFile = 50;

} // namespace

std::span<const FileDef> activeFiles()
{
    std::lock_guard guard(filesMutex());
    return testFiles().empty() ? practiceFiles() : testFiles();
}

void useFilesForTesting(std::span<const FileDef> files)
{
    std::lock_guard guard(filesMutex());
    testFiles() = files;
}

std::string databaseFilePath(const std::string& folder)
{
    return folder + "/" + engine::kDatabaseFileName;
}

bool createPracticeDatabase(const std::string& folder, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        error = "cannot create the folder " + folder + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    const std::string path = databaseFilePath(folder);
    engine::StorageStatus status = engine::StorageStatus::Ok;
    std::unique_ptr<engine::Storage> storage =
        engine::openSqliteStorage(path, engine::OpenMode::CreateNew, status, error);
    if (!storage)
        return false; // refused before anything was written, or SQLite removed nothing of ours
    if (storage->prepareFiles(activeFiles()) != engine::StorageStatus::Ok) {
        error = "cannot create the tables: " + storage->lastError();
        storage.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix, ec);
        return false;
    }
    return true;
}

bool createPracticeDatabase(const std::string& folder)
{
    std::string error;
    return createPracticeDatabase(folder, error);
}

std::vector<std::string> checkPracticeDatabase(const std::string& folder)
{
    using namespace engine;
    std::vector<std::string> problems;
    StorageStatus status = StorageStatus::Ok;
    std::string error;
    std::unique_ptr<Storage> storage =
        openSqliteStorage(databaseFilePath(folder), OpenMode::Existing, status, error);
    if (!storage) {
        problems.push_back("cannot open the practice database: " + error);
        return problems;
    }
    problems = storage->checkStore();
    for (const FileDef& file : activeFiles()) {
        const std::string name = "file " + std::to_string(file.number) + " (" + std::string(file.name) + ")";
        if (!storage->hasFile(file)) {
            problems.push_back(name + ": table missing");
            continue;
        }
        std::vector<KeyLayout> layouts;
        for (const KeyDef& key : file.keys)
            layouts.push_back(KeyLayout::forKey(key));
        size_t found = 0;
        auto report = [&](const StoredRecord& row, const std::string& what) {
            if (++found <= kProblemsPerFile)
                problems.push_back(name + " position " + std::to_string(row.position) + ": " + what);
        };
        const StorageStatus st = storage->forEachRecord(file, [&](const StoredRecord& row,
                                                                  std::span<const Bytes> keys) {
            const size_t length = row.record.size();
            if (!file.variable && length != file.recordLength) {
                report(row, "length " + std::to_string(length) + ", expected " +
                                std::to_string(file.recordLength));
            } else if (file.variable) {
                const uint32_t expected = length < file.recordLength
                                              ? file.recordLength
                                              : variableLength(file, row.record.data(), uint32_t(length));
                if (length < file.recordLength || expected != length)
                    report(row, "length " + std::to_string(length) + " disagrees with its contents (" +
                                    std::to_string(expected) + ")");
            }
            for (size_t i = 0; i < layouts.size() && i < keys.size(); ++i) {
                if (layouts[i].encodeRecord(row.record, row.position) != keys[i])
                    report(row, "key " + std::to_string(file.keys[i].number) + " does not match the record");
            }
            return true;
        });
        if (found > kProblemsPerFile)
            problems.push_back(name + ": " + std::to_string(found - kProblemsPerFile) + " more problems");
        if (st != StorageStatus::Ok)
            problems.push_back(name + ": cannot be read: " + storage->lastError());
    }
    return problems;
}

std::string lastStorageError(uint16_t session)
{
    return engine::lastStorageErrorOf(session);
}

} // namespace pdb
