// pdbtool's record codec: named fields of a practice record to and from JSON values, and a builder that
// makes records field by field from the practice file table.
#pragma once

#include "pdb/schema.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>

namespace pdbtool {

// True for the open-ended text of a variable-length file: the field that ends the fixed part and runs on
// to the end of the whole record (the notes' text).
bool isOpenEnded(const pdb::FileDef& file, const pdb::FieldDef& field);

// The little-endian 32-bit number at `offset` of `record`; 0 when the record ends before its last byte.
uint32_t u32At(const QByteArray& record, int offset);

// The value of a field in `record` (the whole record, also for variable-length files): integers and
// doubles as numbers, Bool as true/false, Text as a string (Windows-1252 decoded), Bytes as lower-case hex.
QJsonValue fieldValue(const pdb::FileDef& file, const QByteArray& record, const pdb::FieldDef& field);

// True when every byte of the field is zero (an open-ended text: when it is empty).
bool fieldIsZero(const pdb::FileDef& file, const QByteArray& record, const pdb::FieldDef& field);

// Writes `value` into the field. Integers must be whole numbers inside the field's range, Bool takes
// true/false or a number, Text a string that fits (width - 1 characters, or the whole width for fields
// of 1 to 4 bytes), Bytes a hex string of at most the field's width. An open-ended text grows the record
// to the length rule of its file. On failure returns false with the reason in `error`; the field is
// then unchanged (a record shorter than its file's record length is still padded to it).
bool setFieldValue(const pdb::FileDef& file, QByteArray& record, const pdb::FieldDef& field,
                   const QJsonValue& value, QString* error);

// One JSON record: {"hex": "..."} for raw bytes (zero-padded to the record length), named fields, or
// both (fields written over the bytes). The record is at least the file's record length; a
// variable-length record ends where its length rule says. Unknown field names and bad values fail with
// the reason in `error`.
bool recordFromJson(const pdb::FileDef& file, const QJsonObject& object, QByteArray& record, QString* error);

// The record as {"position": p, "length": n, "fields": {...}, "hex": "..."}.
QJsonObject recordToJson(const pdb::FileDef& file, const QByteArray& record, int32_t position);

// Builds one record of a file by field name; a name the file does not have or a value that does not
// fit is a programming error of the caller and aborts with a message naming it.
class RecordBuilder
{
public:
    explicit RecordBuilder(int16_t fileNumber);

    RecordBuilder& set(const char* name, qint64 value);
    RecordBuilder& setReal(const char* name, double value);
    RecordBuilder& setText(const char* name, const QByteArray& text);
    RecordBuilder& setBytes(const char* name, const QByteArray& bytes);

    const pdb::FileDef& file() const { return *m_file; }
    const QByteArray& bytes() const { return m_record; }

private:
    RecordBuilder& put(const char* name, const QJsonValue& value);

    const pdb::FileDef* m_file;
    QByteArray m_record;
};

} // namespace pdbtool
