// The second process of the practice database engine's cross-process tests.
//
//   pdb_test_peer hold DIR PATIENT   lock the item of PATIENT (lock mode 2), print "held", then wait for a
//                                    line on standard input (or its end) and exit
//   pdb_test_peer rewrite DIR        rewrite the note (6, 1, 1) again and again with texts of changing
//                                    length, each of one repeated letter; print the count every 10 writes
//   pdb_test_peer grow DIR           for n = 1, 2, ...: add the item (2, n) with big = n, then rewrite the
//                                    counter item (3, 0) to big = n; print n every 10 steps. Every state in
//                                    between holds items 1..k and a counter of k - 1 or k
#include "fixture_files.h"
#include "pdb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    const auto key = fixture::itemKey(6, 1, 1);
    std::vector<uint8_t> fixed(fixture::kNoteFixed);
    if (!PDB_FindRec(file, fixture::kNoteKey, key.data(), fixed.data()))
        return fail("find", session);
    for (unsigned n = 1;; ++n) {
        const std::string text((n * 137) % 3900 + 1, char('a' + n % 26));
        const std::vector<uint8_t> rec = fixture::noteRecord(6, 1, 1, text);
        if (PDB_WriteRec(file, rec.data()) != 0)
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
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
    if (std::strcmp(argv[1], "grow") == 0)
        return grow(session);
    return 1;
}
