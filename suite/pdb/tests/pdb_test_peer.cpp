// The second process of the practice database engine's cross-process tests.
//
//   pdb_test_peer hold DIR PATIENT   lock the item of PATIENT (lock mode 2), print "held", then wait for a
//                                    line on standard input (or its end) and exit
//   pdb_test_peer rewrite DIR        rewrite the note (6, 1, 1) again and again with texts of changing
//                                    length, each of one repeated letter; print the count every 10 writes
//                                    (a rewrite refused because another session holds the note is tried
//                                    again)
//   pdb_test_peer grow DIR           for n = 1, 2, ...: add the item (2, n) with big = n, then rewrite the
//                                    counter item (3, 0) to big = n; print n every 10 steps. Every state in
//                                    between holds items 1..k and a counter of k - 1 or k
//   pdb_test_peer serve DIR          run the commands of standard input, one a line, answering "ok" or
//                                    "failed N" for each:
//                                      rewrite TYPE PATIENT DATE NEWDATE PAYLOAD   the item under key 11
//                                      delete TYPE PATIENT DATE
//   pdb_test_peer exams DIR FIRST N  with the practice's own files: add an exam for each of the patients
//                                    FIRST .. FIRST + N - 1 (day 1), then rewrite each with day 2
//   pdb_test_peer writer PATH ID     with the practice's own files, as a workstation that saves without
//                                    pause: the exam of patient 7000 + ID (day 1) is added, then for
//                                    n = 1, 2, ... the note (6, patient, day n) is added with the text
//                                    noteText(ID, n) and the exam rewritten with n at examCounterOffset.
//                                    Every answer is printed as "<ms> note|exam <n> <answer>" (the
//                                    monotonic clock's milliseconds when it came; answer 0 done). Ends,
//                                    printing "end", once its standard input ends
//   pdb_test_peer holder PATH        with the practice's own files, runs the commands of standard input,
//                                    answering "ok" or "failed N" for each:
//                                      lock PATIENT         find the exam (PATIENT, day 1) in lock mode 2
//                                      rewrite PATIENT N    rewrite the exam found last with the counter N
//                                      unlock               lock mode 0: every lock given back
//   pdb_test_peer saves DIR PATIENT N  with the practice's own files: add the exam of PATIENT (day 1) with
//                                    the count 0 (4 bytes at 100), then rewrite it N times with the counts
//                                    1 .. N, printing each count whose rewrite was acknowledged
//   pdb_test_peer hold-turn DIR PATIENT   add the item of PATIENT, holding its write transaction (and
//                                    so its turn among the folder's writers) once begun: print "holding",
//                                    wait for a line on standard input (or its end), then commit and exit
//   pdb_test_peer add DIR PATIENT    add the item of PATIENT and print "added POSITION"
//   pdb_test_peer write-own DIR PATIENT MS   rewrite the item of PATIENT (held in lock mode 2) again and
//                                    again for MS milliseconds, then print "writes N longest L" (L the
//                                    longest single write in milliseconds)
//   pdb_test_peer listen URI         listen on the server's exam-changed channel: print "listening", then
//                                    "change PATIENT DAY own|other" for each notice, until a line on
//                                    standard input (or its end)
#include "failover_peer.h"
#include "fixture_files.h"
#include "pdb/exam_changes.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int fail(const char* what, uint16_t session)
{
    std::fprintf(stderr, "%s failed: error %u\n", what, session ? PDB_GetLastErrorNum(session) : 0u);
    return 2;
}

int hold(uint16_t session, uint32_t patient)
{
    const uint32_t file = PDB_OpenFile(session, fixture::kItems);
    if (!file)
        return fail("open", session);
    if (PDB_LKISAM(session, 2) != 0)
        return fail("lock mode", session);
    fixture::ItemRecord r{};
    if (!PDB_FindRec(file, fixture::kPatientKey, &patient, r.data()))
        return fail("find", session);
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    return 0;
}

int rewrite(uint16_t session)
{
    const uint32_t file = PDB_OpenFile(session, fixture::kNotes);
    if (!file)
        return fail("open", session);
    const auto key = fixture::itemKey(pdb::kNoteClinical, 1, 1);
    std::vector<uint8_t> fixed(fixture::kNoteFixed);
    if (!PDB_FindRec(file, fixture::kNoteKey, key.data(), fixed.data()))
        return fail("find", session);
    for (unsigned n = 1;; ++n) {
        const std::string text((n * 137) % 3900 + 1, char('a' + n % 26));
        const std::vector<uint8_t> rec = fixture::noteRecord(pdb::kNoteClinical, 1, 1, text);
        const int16_t e = PDB_WriteRec(file, rec.data());
        if (e == PDB_ERR_LOCKED) {
            --n;
            // Another session holds the note: a moment for it, so as not to spin beside it on a busy
            // machine.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (e != 0)
            return fail("rewrite", session);
        if (n % 10 == 0) {
            std::printf("%u\n", n);
            std::fflush(stdout);
        }
    }
}

int grow(uint16_t session)
{
    const uint32_t file = PDB_OpenFile(session, fixture::kItems);
    if (!file)
        return fail("open", session);
    const auto counter = fixture::itemRecord(fixture::Item{3, 0, 0, 0, 0, "counter", ""});
    if (PDB_AddRec(file, counter.data()) != 0)
        return fail("add counter", session);
    const int32_t counterPosition = PDB_GetFilePos(file);
    fixture::ItemRecord r{};
    for (int32_t n = 1;; ++n) {
        const auto item = fixture::itemRecord(fixture::Item{2, uint32_t(n), 0, 0, n, "item", ""});
        if (PDB_AddRec(file, item.data()) != 0)
            return fail("add", session);
        if (!PDB_ReadRec(file, counterPosition, r.data()))
            return fail("read counter", session);
        const auto next = fixture::itemRecord(fixture::Item{3, 0, 0, 0, n, "counter", ""});
        if (PDB_WriteRec(file, next.data()) != 0)
            return fail("rewrite counter", session);
        if (n % 10 == 0) {
            std::printf("%d\n", n);
            std::fflush(stdout);
        }
    }
}

// One command of `serve`: 0 when done, else the engine's error.
unsigned serveCommand(uint16_t session, uint32_t file, const char* line)
{
    char verb[16] = {};
    char payload[17] = {};
    unsigned type = 0;
    unsigned long patient = 0;
    unsigned long date = 0;
    unsigned long newDate = 0;
    const int got =
        std::sscanf(line, "%15s %u %lu %lu %lu %16s", verb, &type, &patient, &date, &newDate, payload);
    if (got < 4)
        return PDB_ERR_BAD_ARGUMENT;
    const auto key = fixture::itemKey(uint8_t(type), uint32_t(patient), uint32_t(date));
    fixture::ItemRecord r{};
    if (!PDB_FindRec(file, fixture::kItemKey, key.data(), r.data()))
        return PDB_GetLastErrorNum(session);
    if (std::strcmp(verb, "delete") == 0)
        return unsigned(PDB_DeleteCurRec(file));
    if (std::strcmp(verb, "rewrite") != 0 || got != 6)
        return PDB_ERR_BAD_ARGUMENT;
    fixture::Item item = fixture::readItem(r.data());
    item.date = uint32_t(newDate);
    item.payload = payload;
    const fixture::ItemRecord changed = fixture::itemRecord(item);
    return unsigned(PDB_WriteRec(file, changed.data()));
}

// Runs each line of standard input with `command`, answering "ok" (0) or "failed N".
int serveLines(const std::function<unsigned(const char*)>& command)
{
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        const unsigned e = command(line);
        if (e == 0)
            std::printf("ok\n");
        else
            std::printf("failed %u\n", e);
        std::fflush(stdout);
    }
    return 0;
}

int serve(uint16_t session)
{
    const uint32_t file = PDB_OpenFile(session, fixture::kItems);
    if (!file)
        return fail("open", session);
    return serveLines([&](const char* line) { return serveCommand(session, file, line); });
}

// Adds and rewrites exams of the practice files (the exams file: patient at +2, day at +6), each write
// audited.
int exams(uint16_t session, uint32_t first, uint32_t count)
{
    const uint32_t file = PDB_OpenFile(session, pdb::FN_EXAM_DATA);
    if (!file)
        return fail("open", session);
    std::vector<uint8_t> exam(pdb::kExamRecordLength);
    for (uint32_t p = first; p < first + count; ++p) {
        std::fill(exam.begin(), exam.end(), 0);
        std::memcpy(exam.data() + 2, &p, 4);
        exam[6] = 1;
        if (PDB_AddRec(file, exam.data()) != 0)
            return fail("add", session);
    }
    for (uint32_t p = first; p < first + count; ++p) {
        uint8_t key[pdb::kExamKeyLength] = {};
        std::memcpy(key, &p, 4);
        key[4] = 1;
        if (!PDB_FindRec(file, pdb::kExamKey, key, exam.data()))
            return fail("find", session);
        exam[6] = 2;
        if (PDB_WriteRec(file, exam.data()) != 0)
            return fail("rewrite", session);
    }
    std::printf("done\n");
    return 0;
}

long long monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool inputEnded()
{
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, 0) <= 0)
        return false;
    char c = 0;
    return ::read(0, &c, 1) <= 0;
}

void answer(const char* what, unsigned n, unsigned result)
{
    std::printf("%lld %s %u %u\n", monotonicMs(), what, n, result);
    std::fflush(stdout);
}

int writer(uint16_t session, uint32_t id)
{
    const uint32_t notes = PDB_OpenFile(session, pdb::FN_NOTE_DATA);
    const uint32_t exams = PDB_OpenFile(session, pdb::FN_EXAM_DATA);
    if (!notes || !exams)
        return fail("open", session);
    const uint32_t patient = failover::patientOf(id);
    std::vector<uint8_t> exam = failover::examRecord(patient, 0);
    const auto key = failover::examKey(patient);
    if (!PDB_FindRec(exams, pdb::kExamKey, key.data(), exam.data())) {
        if (PDB_GetLastErrorNum(session) != PDB_ERR_NO_RECORD || PDB_AddRec(exams, exam.data()) != 0)
            return fail("exam", session);
    }
    for (uint32_t n = 1; !inputEnded(); ++n) {
        const std::vector<uint8_t> note = failover::noteRecord(patient, n, failover::noteText(id, n));
        answer("note", n, unsigned(PDB_AddRec(notes, note.data())));
        const std::vector<uint8_t> next = failover::examRecord(patient, n);
        answer("exam", n, unsigned(PDB_WriteRec(exams, next.data())));
    }
    std::printf("end\n");
    return 0;
}

// One command of `holder`: 0 when done, else the engine's error.
unsigned holderCommand(uint16_t session, uint32_t exams, const char* line)
{
    char verb[16] = {};
    unsigned long patient = 0;
    unsigned long counter = 0;
    const int got = std::sscanf(line, "%15s %lu %lu", verb, &patient, &counter);
    if (std::strcmp(verb, "lock") == 0 && got == 2) {
        std::vector<uint8_t> exam(failover::kExamLength);
        const auto key = failover::examKey(uint32_t(patient));
        PDB_LKISAM(session, 2);
        return PDB_FindRec(exams, pdb::kExamKey, key.data(), exam.data()) ? 0u : PDB_GetLastErrorNum(session);
    }
    if (std::strcmp(verb, "rewrite") == 0 && got == 3) {
        const std::vector<uint8_t> exam = failover::examRecord(uint32_t(patient), uint32_t(counter));
        return unsigned(PDB_WriteRec(exams, exam.data()));
    }
    if (std::strcmp(verb, "unlock") == 0)
        return unsigned(PDB_LKISAM(session, 0));
    return PDB_ERR_BAD_ARGUMENT;
}

int holder(uint16_t session)
{
    const uint32_t exams = PDB_OpenFile(session, pdb::FN_EXAM_DATA);
    if (!exams)
        return fail("open", session);
    return serveLines([&](const char* line) { return holderCommand(session, exams, line); });
}

// One workstation saving its exam again and again, the count of each save in the record.
int saves(uint16_t session, uint32_t patient, uint32_t count)
{
    const uint32_t file = PDB_OpenFile(session, pdb::FN_EXAM_DATA);
    if (!file)
        return fail("open", session);
    std::vector<uint8_t> exam(pdb::kExamRecordLength, 0);
    std::memcpy(exam.data() + 2, &patient, 4);
    exam[6] = 1;
    if (PDB_AddRec(file, exam.data()) != 0)
        return fail("add", session);
    for (uint32_t i = 1; i <= count; ++i) {
        std::memcpy(exam.data() + 100, &i, 4);
        if (PDB_WriteRec(file, exam.data()) == 0)
            std::printf("%u\n", i);
        std::fflush(stdout);
    }
    std::printf("done\n");
    return 0;
}

int addOne(uint16_t session, uint32_t patient, const char* name)
{
    const uint32_t file = PDB_OpenFile(session, fixture::kItems);
    if (!file)
        return fail("open", session);
    const auto record = fixture::itemRecord(fixture::Item{1, patient, 0, 0, 0, name, ""});
    if (PDB_AddRec(file, record.data()) != 0)
        return fail("add", session);
    std::printf("added %d\n", PDB_GetFilePos(file));
    return 0;
}

// Adds the item of `patient` with the transaction held open once it has begun, until a line comes.
int holdTurn(uint16_t session, uint32_t patient)
{
    pdb::setWriteBegunHookForTesting([] {
        std::printf("holding\n");
        std::fflush(stdout);
        char line[16];
        (void)std::fgets(line, sizeof line, stdin);
    });
    return addOne(session, patient, "held");
}

int writeOwn(uint16_t session, uint32_t patient, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const uint32_t file = PDB_OpenFile(session, fixture::kItems);
    fixture::ItemRecord r{};
    if (!file || PDB_LKISAM(session, 2) != 0 || !PDB_FindRec(file, fixture::kPatientKey, &patient, r.data()))
        return fail("find", session);
    fixture::Item item = fixture::readItem(r.data());
    unsigned writes = 0;
    double longest = 0;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (Clock::time_point now = Clock::now(); now < end;) {
        item.big = int32_t(writes + 1);
        const auto next = fixture::itemRecord(item);
        if (PDB_WriteRec(file, next.data()) != 0)
            return fail("rewrite", session);
        ++writes;
        const Clock::time_point done = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(done - now).count());
        now = done;
    }
    std::printf("writes %u longest %.3f\n", writes, longest);
    return 0;
}

int listen(const char* uri)
{
    pdb::ExamChangeListener listener(uri, [](const pdb::ExamChange& change) {
        std::printf("change %u %u %s\n", change.patient, change.day, change.ownProcess ? "own" : "other");
        std::fflush(stdout);
    });
    if (!listener.waitUntilListening(60000))
        return fail("listen", 0);
    std::printf("listening\n");
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    if (std::strcmp(argv[1], "listen") == 0)
        return listen(argv[2]);
    if (std::strcmp(argv[1], "exams") == 0 || std::strcmp(argv[1], "saves") == 0 ||
        std::strcmp(argv[1], "writer") == 0 || std::strcmp(argv[1], "holder") == 0)
        pdb::useFilesForTesting({});
    else
        fixture::install();
    if (PDB_InitDataBase(argv[2]) != PDB_INIT_READY)
        return fail("init", 0);
    const uint16_t session = PDB_StartSession(1);
    if (!session)
        return fail("session", 0);
    if (std::strcmp(argv[1], "hold") == 0 && argc == 4)
        return hold(session, uint32_t(std::strtoul(argv[3], nullptr, 10)));
    if (std::strcmp(argv[1], "rewrite") == 0)
        return rewrite(session);
    if (std::strcmp(argv[1], "add") == 0 && argc == 4)
        return addOne(session, uint32_t(std::strtoul(argv[3], nullptr, 10)), "added");
    if (std::strcmp(argv[1], "hold-turn") == 0 && argc == 4)
        return holdTurn(session, uint32_t(std::strtoul(argv[3], nullptr, 10)));
    if (std::strcmp(argv[1], "write-own") == 0 && argc == 5)
        return writeOwn(session, uint32_t(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]));
    if (std::strcmp(argv[1], "grow") == 0)
        return grow(session);
    if (std::strcmp(argv[1], "serve") == 0)
        return serve(session);
    if (std::strcmp(argv[1], "writer") == 0 && argc == 4)
        return writer(session, uint32_t(std::strtoul(argv[3], nullptr, 10)));
    if (std::strcmp(argv[1], "holder") == 0)
        return holder(session);
    if (std::strcmp(argv[1], "saves") == 0 && argc == 5)
        return saves(session, uint32_t(std::strtoul(argv[3], nullptr, 10)),
                     uint32_t(std::strtoul(argv[4], nullptr, 10)));
    if (std::strcmp(argv[1], "exams") == 0 && argc == 5)
        return exams(session, uint32_t(std::strtoul(argv[3], nullptr, 10)),
                     uint32_t(std::strtoul(argv[4], nullptr, 10)));
    return 1;
}
