// Benchmark: the exam form's full save of a changed exam (SaveExamData: exam, score and TMD symptoms
// through the real host services on a real practice database) against the same number of bare SQLite
// durable commits (WAL, synchronous=FULL, one commit per record, records of the same sizes) in the same
// folder, in one run of interleaved repetitions; and the same full save with the engine's audit trail on and
// off, alternating save by save (each write's entry goes in the write's own commit). Prints the ratios of
// the medians with their spread against the goals (bench_support.cpp: save.*); the flushes of the disk
// dominate the times, so --instructions also counts the CPU work of a save and of the raw commits under
// callgrind.
// usage: save_bench [--quick] [--instructions] [benchmark options]
#include "bench_repetitions.h"
#include "cl_exam.h"
#include "dbsession.h"
#include "exam_codes.h"
#include "exam_store.h"
#include "host_services.h"
#include "messagebox.h"
#include "notes.h"
#include "pdb/audit.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "plr.h"
#include "short_date.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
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

// The patient (file 19) and its provider (file 6) that the form reads, in a session of their own.
bool addPatientAndProvider()
{
    std::vector<unsigned char> patient(kPatientRecordLength, 0);
    std::memcpy(&patient[2], &kPatient, 4);
    std::memcpy(&patient[6], &kPatient, 4);
    std::memcpy(&patient[172], &kPatient, 4);
    std::memcpy(&patient[10], "Whitfield", 9);
    std::memcpy(&patient[31], "Marguerite", 10);
    std::memcpy(&patient[143], kProvider, 3);
    std::vector<unsigned char> provider(kResourceRecordLength, 0);
    provider[0] = kResourceProvider;
    std::memcpy(&provider[1], "DR1 ", 4);
    std::memcpy(&provider[8], "Okafor", 6);
    const uint16_t session = PDB_StartSession(1);
    bool added = session != 0;
    for (auto [number, record] :
         {std::pair{FN_PATIENT_DATA, &patient}, std::pair{FN_RESOURCE_DATA, &provider}}) {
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

// One save of the changed exam through the form; false when it failed.
bool saveOnce()
{
    static int16_t change = 0;
    ExamRecord& exam = g_form->currentExam();
    exam.exam.overbite = static_cast<int16_t>(++change % 8);
    exam.tmdSymptoms[0] = static_cast<char>('a' + change % 26);
    try {
        g_form->SaveExamData();
        return true;
    } catch (...) {
        return false;
    }
}

void BM_FullSave(benchmark::State& state)
{
    for (auto _ : state) {
        if (!saveOnce()) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The same save with and without its audit entries, alternating, so that both meet the same disk and
// the same load; each mode's time per save is a counter of the repetition (a trail with gaps: this practice
// is thrown away).
void BM_FullSaveAuditOnAndOff(benchmark::State& state)
{
    std::chrono::duration<double, std::milli> spent[2]{};
    for (auto _ : state) {
        for (const bool audited : {true, false}) {
            pdb::setAuditEnabledForBenchmark(audited);
            const auto start = std::chrono::steady_clock::now();
            if (!saveOnce())
                state.SkipWithError("the save failed");
            spent[audited ? 0 : 1] += std::chrono::steady_clock::now() - start;
        }
    }
    pdb::setAuditEnabledForBenchmark(true);
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["audited_ms"] = spent[0].count() / n;
    state.counters["unaudited_ms"] = spent[1].count() / n;
    state.SetItemsProcessed(state.iterations() * 2);
}

// One durable commit per record, each record rewritten with a change as a save rewrites it.
class RawCommits
{
public:
    RawCommits()
    {
        if (sqlite3_open(g_rawDatabase.c_str(), &m_db) != SQLITE_OK)
            return;
        sqlite3_exec(m_db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE IF NOT EXISTS records (id INTEGER PRIMARY KEY, record BLOB NOT NULL);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO records (id, record) VALUES (?1, ?2)", -1, &m_put,
                           nullptr);
        const int sizes[kRecordsPerSave] = {static_cast<int>(sizeof(StoredExam)),
                                            static_cast<int>(sizeof(ScoreRecord)),
                                            NoteRecordLength(static_cast<int>(kTmdText.size()))};
        for (int size : sizes)
            m_records.emplace_back(static_cast<std::size_t>(size), 0);
    }
    ~RawCommits()
    {
        sqlite3_finalize(m_put);
        sqlite3_close(m_db);
    }
    RawCommits(const RawCommits&) = delete;
    RawCommits& operator=(const RawCommits&) = delete;
    bool ready() const { return m_put != nullptr; }
    std::string error() const { return sqlite3_errmsg(m_db); }

    bool operator()()
    {
        ++m_change;
        bool done = true;
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            m_records[i][0] = m_change;
            sqlite3_bind_int(m_put, 1, static_cast<int>(i + 1));
            sqlite3_bind_blob(m_put, 2, m_records[i].data(), static_cast<int>(m_records[i].size()),
                              SQLITE_STATIC);
            done = sqlite3_step(m_put) == SQLITE_DONE && done;
            sqlite3_reset(m_put);
        }
        return done;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_put = nullptr;
    std::vector<std::vector<unsigned char>> m_records;
    unsigned char m_change = 0;
};

void BM_RawCommits(benchmark::State& state)
{
    RawCommits commits;
    if (!commits.ready()) {
        state.SkipWithError(commits.error().c_str());
        return;
    }
    for (auto _ : state) {
        if (!commits())
            state.SkipWithError(commits.error().c_str());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FullSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullSaveAuditOnAndOff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawCommits)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const bool counting = argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0;
    bench::Arguments args(argc, argv);
    if (!counting)
        benchmark::Initialize(&args.argc(), args.argv());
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

    bench::RepetitionReporter reporter;
    try {
        TClExamForm form(nullptr, kPatient, kExamDate, table);
        g_form = &form;
        if (counting) {
            bench::countInstructions("save", 20, saveOnce);
            RawCommits commits;
            bench::countInstructions("raw", 20, [&commits] { commits(); });
        } else {
            benchmark::RunSpecifiedBenchmarks(&reporter);
        }
        g_form = nullptr;
    } catch (...) {
        std::fprintf(stderr, "save_bench: the exam form could not be created\n");
    }
    DbEndSession();
    if (counting)
        return 0;

    std::printf("\nfull save %.3f ms, %d raw durable commits %.3f ms (medians):\n",
                bench::median(reporter.wall("BM_FullSave")), kRecordsPerSave,
                bench::median(reporter.wall("BM_RawCommits")));
    bench::printFigure(bench::goal("save.full"), reporter.ratio("BM_FullSave", "BM_RawCommits"));
    const std::vector<double>& audited = reporter.counter("BM_FullSaveAuditOnAndOff", "audited_ms");
    const std::vector<double>& unaudited = reporter.counter("BM_FullSaveAuditOnAndOff", "unaudited_ms");
    char note[96];
    std::snprintf(note, sizeof note, "%.3f ms against %.3f ms", bench::median(audited),
                  bench::median(unaudited));
    bench::printFigure(bench::goal("save.audit"), bench::ratioOfMedians(audited, unaudited), note);
    if (args.instructions()) {
        const auto counts = bench::instructionsPerIteration({bench::selfPath(), "--count-instructions"});
        bench::printInstructionRatio("full save / three raw durable commits", counts, "save", "raw");
    }
    benchmark::Shutdown();
    return 0;
}
