// Benchmark: the exam form's full save of a changed exam (SaveExamData: exam, score and TMD symptoms
// through the real host services on a real practice database) against the same number of bare SQLite
// durable commits (WAL, synchronous=FULL, one commit per record, records of the same sizes) in the same
// folder, in one run; and the same full save with the engine's audit trail on and off, alternating save by
// save (each write's entry goes in the write's own commit). Prints the times and their ratios.
#include "audit.h"
#include "cl_exam.h"
#include "dbsession.h"
#include "exam_store.h"
#include "host_services.h"
#include "messagebox.h"
#include "notes.h"
#include "pdb.h"
#include "plr.h"
#include "practice_db.h"
#include "short_date.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPatient = 1001;
constexpr char kProvider[] = "DR1";
constexpr int32_t kExamDate = 45000; // exam library date
constexpr int kRecordsPerSave = 3;   // exam, score, TMD symptoms note
// A TMD symptoms text of a typical length; each save changes one character of it.
const std::string kTmdText(240, 'x');

TClExamForm* g_form = nullptr;
std::string g_rawDatabase;
// Milliseconds per iteration of the latest run of each benchmark, for the closing ratio.
double g_saveMs = 0;
double g_pairedAuditedMs = 0;  // the audited saves of the alternating run
double g_unauditedSaveMs = 0;
double g_rawMs = 0;

// Measures a benchmark's loop, from construction to the end of the scope, per iteration.
class LoopClock
{
public:
    LoopClock(const benchmark::State& state, double& msPerIteration)
        : m_state(state), m_out(msPerIteration), m_start(std::chrono::steady_clock::now())
    {}
    ~LoopClock()
    {
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - m_start;
        if (m_state.iterations() > 0)
            m_out = spent.count() / static_cast<double>(m_state.iterations());
    }
    LoopClock(const LoopClock&) = delete;
    LoopClock& operator=(const LoopClock&) = delete;

private:
    const benchmark::State& m_state;
    double& m_out;
    std::chrono::steady_clock::time_point m_start;
};

// The patient (file 19) and its provider (file 6) that the form reads, in a session of their own.
bool addPatientAndProvider()
{
    std::vector<unsigned char> patient(640, 0);
    std::memcpy(&patient[2], &kPatient, 4);
    std::memcpy(&patient[6], &kPatient, 4);
    std::memcpy(&patient[172], &kPatient, 4);
    std::memcpy(&patient[10], "Whitfield", 9);
    std::memcpy(&patient[31], "Marguerite", 10);
    std::memcpy(&patient[143], kProvider, 3);
    std::vector<unsigned char> provider(667, 0);
    provider[0] = 1;
    std::memcpy(&provider[1], "DR1 ", 4);
    std::memcpy(&provider[8], "Okafor", 6);
    const uint16_t session = PDB_StartSession(1);
    bool added = session != 0;
    for (auto [number, record] : {std::pair{19, &patient}, std::pair{6, &provider}}) {
        const uint32_t file = PDB_OpenFile(session, static_cast<int16_t>(number));
        added = added && file != 0 && PDB_AddRec(file, record->data()) == 0;
        PDB_CloseFile(file);
    }
    PDB_EndSession(session);
    return added;
}

// A saved exam of the patient with a calculated score and TMD symptoms, as the form saves them.
bool storeExam()
{
    ExamRecord record;
    ClearExamRecord(record);
    record.exam.patientId = kPatient;
    record.exam.examDate = kExamDate;
    record.exam.startDate = kExamDate;
    setText(record.exam.providerId, kProvider);
    record.score.patientId = kPatient;
    record.score.examDate = kExamDate;
    record.score.status = kScoreCalculated;
    const bool stored = SaveExam(nullptr, &record.exam, kExamDate) == 0 &&
                        SaveScore(nullptr, &record.score, kExamDate) == 0 &&
                        SaveTmdSymptoms(nullptr, kPatient, kExamDate, kTmdText.c_str(), kExamDate) == 0;
    // As a fresh start of the module: no locks held, the session in lock mode 5.
    DbLockISAM(0);
    DbLockISAM(2);
    DbLockISAM(5);
    return stored;
}

// Saves the changed exam through the form, once per iteration.
void fullSaves(benchmark::State& state, double& msPerIteration)
{
    ExamRecord& exam = g_form->currentExam();
    int16_t change = 0;
    const LoopClock clock(state, msPerIteration);
    for (auto _ : state) {
        exam.exam.overbite = static_cast<int16_t>(++change % 8);
        exam.tmdSymptoms[0] = static_cast<char>('a' + change % 26);
        try {
            g_form->SaveExamData();
        } catch (...) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FullSave(benchmark::State& state)
{
    fullSaves(state, g_saveMs);
}

// The same save with and without its audit entries, alternating, so that both meet the same disk and
// the same load; each mode's time is its own saves' (a trail with gaps: this practice is thrown away).
void BM_FullSaveAuditOnAndOff(benchmark::State& state)
{
    ExamRecord& exam = g_form->currentExam();
    int16_t change = 0;
    std::chrono::duration<double, std::milli> spent[2]{};
    for (auto _ : state) {
        for (const bool audited : {true, false}) {
            exam.exam.overbite = static_cast<int16_t>(++change % 8);
            exam.tmdSymptoms[0] = static_cast<char>('a' + change % 26);
            pdb::setAuditEnabledForBenchmark(audited);
            const auto start = std::chrono::steady_clock::now();
            try {
                g_form->SaveExamData();
            } catch (...) {
                state.SkipWithError("the save failed");
            }
            spent[audited ? 0 : 1] += std::chrono::steady_clock::now() - start;
        }
    }
    pdb::setAuditEnabledForBenchmark(true);
    if (state.iterations() > 0) {
        g_pairedAuditedMs = spent[0].count() / static_cast<double>(state.iterations());
        g_unauditedSaveMs = spent[1].count() / static_cast<double>(state.iterations());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// One durable commit per record, each record rewritten with a change as a save rewrites it.
void BM_RawCommits(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(g_rawDatabase.c_str(), &db) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE IF NOT EXISTS records (id INTEGER PRIMARY KEY, record BLOB NOT NULL);",
                 nullptr, nullptr, nullptr);
    const int sizes[kRecordsPerSave] = {static_cast<int>(sizeof(StoredExam)),
                                        static_cast<int>(sizeof(ScoreRecord)),
                                        NoteRecordLength(static_cast<int>(kTmdText.size()))};
    std::vector<std::vector<unsigned char>> records;
    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records (id, record) VALUES (?1, ?2)", -1, &put, nullptr);
    for (int i = 0; i < kRecordsPerSave; ++i)
        records.emplace_back(static_cast<std::size_t>(sizes[i]), 0);
    unsigned char change = 0;
    {
        const LoopClock clock(state, g_rawMs);
        for (auto _ : state) {
            ++change;
            for (int i = 0; i < kRecordsPerSave; ++i) {
                records[static_cast<std::size_t>(i)][0] = change;
                sqlite3_bind_int(put, 1, i + 1);
                sqlite3_bind_blob(put, 2, records[static_cast<std::size_t>(i)].data(), sizes[i],
                                  SQLITE_STATIC);
                if (sqlite3_step(put) != SQLITE_DONE)
                    state.SkipWithError(sqlite3_errmsg(db));
                sqlite3_reset(put);
            }
        }
    }
    sqlite3_finalize(put);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FullSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSaveAuditOnAndOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCommits)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // A suite home of its own, and no display.
    QTemporaryDir home;
    qputenv("PELLARA_HOME", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Nothing may wait for a person: a box is reported and takes its escape answer.
    platform::setMessageBoxResponder([](const platform::MessageBoxRequest& box) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(box.text));
        return platform::escapeAnswer(box.buttons);
    });

    const std::string data = home.filePath(QStringLiteral("data")).toStdString();
    g_rawDatabase = home.filePath(QStringLiteral("raw.db")).toStdString();
    if (!pdb::createPracticeDatabase(data) || DbInitDatabase() != 1) {
        std::fprintf(stderr, "save_bench: no practice database in %s\n", data.c_str());
        return 1;
    }
    if (!addPatientAndProvider() || !storeExam()) {
        std::fprintf(stderr, "save_bench: the exam could not be stored\n");
        DbEndSession();
        return 1;
    }
    plr::setTodayForTesting(kExamDate + 72988);
    SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));
    HostServices table{};
    FillHostServices(table);

    try {
        TClExamForm form(nullptr, kPatient, kExamDate, table);
        g_form = &form;
        benchmark::RunSpecifiedBenchmarks();
        g_form = nullptr;
    } catch (...) {
        std::fprintf(stderr, "save_bench: the exam form could not be created\n");
    }
    DbEndSession();

    if (g_saveMs > 0 && g_rawMs > 0)
        std::printf("full save %.3f ms, %d raw durable commits %.3f ms, ratio %.2f (goal: 1.2 or less)\n",
                    g_saveMs, kRecordsPerSave, g_rawMs, g_saveMs / g_rawMs);
    if (g_pairedAuditedMs > 0 && g_unauditedSaveMs > 0)
        std::printf("full save with its audit entries %.3f ms, without them %.3f ms (alternating), ratio %.2f "
                    "(goal: 1.1 or less)\n",
                    g_pairedAuditedMs, g_unauditedSaveMs, g_pairedAuditedMs / g_unauditedSaveMs);
    benchmark::Shutdown();
    return 0;
}
