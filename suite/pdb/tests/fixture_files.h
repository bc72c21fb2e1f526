// Test fixture: a small table of data files with signed, unsigned and text key segments and a notes-like
// variable-length file, installed into the engine in place of the practice files.
#pragma once

#include "pdb/schema.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// File 10 "items", 40-byte records:
//   0 type u8 | 1 spare | 2 patient u32 | 6 date u32 | 10 small i16 | 12 big i32 | 16 name text[8]
//   | 24 payload text[16]
// Keys: 11 (type, patient, date) unique; 12 small; 13 big; 14 name; 15 patient.
constexpr int16_t kItems = 10;
constexpr int16_t kItemKey = 11;
constexpr int16_t kSmallKey = 12;
constexpr int16_t kBigKey = 13;
constexpr int16_t kNameKey = 14;
constexpr int16_t kPatientKey = 15;
constexpr uint16_t kItemLength = 40;

// File 42 "notes", the practice's notes file: variable length, 36-byte fixed part (10-byte header, text
// from offset 10); key 43 (type, patient, date) unique.
constexpr int16_t kNotes = pdb::FN_NOTE_DATA;
constexpr int16_t kNoteKey = pdb::kNoteKey;
constexpr uint16_t kNoteFixed = pdb::kNoteFixedLength;

using ItemRecord = std::array<uint8_t, kItemLength>;

struct Item
{
    uint8_t type = 1;
    uint32_t patient = 0;
    uint32_t date = 0;
    int16_t small = 0;
    int32_t big = 0;
    std::string name;
    std::string payload;
};

ItemRecord itemRecord(const Item& item);
Item readItem(const uint8_t* record);

// The 9-byte key value of keys 11 and 43 in record form.
std::array<uint8_t, 9> itemKey(uint8_t type, uint32_t patient, uint32_t date);

// A notes record: header, text, zero byte, padded to the text area the host would write.
std::vector<uint8_t> noteRecord(uint8_t type, uint32_t patient, uint32_t date, const std::string& text);

// Makes the engine use the fixture files.
void install();

} // namespace fixture
