// Test helper: the records the failover tests' writer processes save (the practice's own files), built
// alike by the writers and by the test that checks what the new primary holds.
#pragma once

#include "pdb/practice_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace failover {

constexpr size_t kExamLength = pdb::kExamRecordLength;
// Where a writer's exam counts its rewrites: a stretch of the exam that nothing else reads.
constexpr size_t kExamCounterOffset = 600;

inline uint32_t patientOf(uint32_t writer)
{
    return 7000 + writer;
}

// An exam of day 1 of the patient with `counter`.
inline std::vector<uint8_t> examRecord(uint32_t patient, uint32_t counter)
{
    std::vector<uint8_t> exam(kExamLength, 0);
    std::memcpy(exam.data() + 2, &patient, 4);
    exam[6] = 1;
    std::memcpy(exam.data() + kExamCounterOffset, &counter, 4);
    return exam;
}

inline std::array<uint8_t, pdb::kExamKeyLength> examKey(uint32_t patient)
{
    std::array<uint8_t, pdb::kExamKeyLength> key{};
    std::memcpy(key.data(), &patient, 4);
    key[4] = 1;
    return key;
}

inline std::string noteText(uint32_t writer, uint32_t n)
{
    return "writer " + std::to_string(writer) + " note " + std::to_string(n);
}

// A clinical note of the patient on day `day`: the 10-byte header, then the text and its zero.
inline std::vector<uint8_t> noteRecord(uint32_t patient, uint32_t day, const std::string& text)
{
    std::vector<uint8_t> note(
        pdb::kNoteHeaderLength + std::max<size_t>(text.size() + 1, pdb::kNoteMinTextArea), 0);
    note[0] = pdb::kNoteClinical;
    std::memcpy(note.data() + 2, &patient, 4);
    std::memcpy(note.data() + 6, &day, 4);
    std::memcpy(note.data() + pdb::kNoteHeaderLength, text.data(), text.size());
    return note;
}

} // namespace failover
