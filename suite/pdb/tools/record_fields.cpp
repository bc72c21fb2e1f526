// pdbtool's record codec: named fields to and from JSON, and the record builder of the demo practice.
#include "record_fields.h"

#include "codec.h"

#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace pdbtool {
namespace {

// Translates between raw record bytes and named JSON fields, driven by the field table of a
// pdb::FileDef. Reading goes from recordToJson to fieldValue, which decodes one field by its kind.
// Writing goes from recordFromJson or RecordBuilder::put to setFieldValue, which pads the record
// to its fixed length and picks the writer for the kind; a writer checks the value before it
// changes the record and returns the reason for a refusal. recordFromJson then cuts a variable
// record to length and checks its day numbers. It reports bad input as false with a message, while
// RecordBuilder prints and aborts.
struct IntRange
{
    int width;
    bool isSigned;
};

// Gives the width in bytes and the sign that readInt and writeInt share, so both sides agree on a
// kind. Other kinds get width 0, with which readInt reads nothing and writeInt takes only 0.
IntRange intRange(pdb::FieldKind kind)
{
    switch (kind) {
    case pdb::FieldKind::U8:
        return {1, false};
    case pdb::FieldKind::I8:
        return {1, true};
    case pdb::FieldKind::U16:
        return {2, false};
    case pdb::FieldKind::I16:
        return {2, true};
    case pdb::FieldKind::U32:
        return {4, false};
    case pdb::FieldKind::I32:
        return {4, true};
    default:
        return {0, false};
    }
}

// Builds the number from its last byte to its first, since records store the low byte first. The
// caller must have checked that offset + width lies inside the record.
qint64 readInt(const QByteArray& record, int offset, IntRange range)
{
    quint64 v = 0;
    for (int i = range.width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(record[offset + i]);
    if (range.isSigned) {
        const int bits = 8 * range.width;
        // A set top bit means a negative number. For I16 the bytes FE FF give 65534, and 65534 -
        // 65536 = -2.
        if (v & (quint64(1) << (bits - 1)))
            return static_cast<qint64>(v) - (qint64(1) << bits);
    }
    return static_cast<qint64>(v);
}

// How many bytes of a text field the text may fill: the short codes (ids, kind letters) may fill the
// whole field; longer texts keep one byte for their zero.
int textCapacity(const pdb::FieldDef& field)
{
    // A 4-byte field takes 4 characters and then has no zero byte, so its reader must stop at the
    // field length. A 30-byte field takes 29.
    return field.length <= 4 ? field.length : field.length - 1;
}

// The end of an open-ended text in the record: its zero byte, or the record's end.
int openTextLength(const QByteArray& record, const pdb::FieldDef& field)
{
    const int start = field.offset;
    const int zero = record.indexOf('\0', start);
    return (zero < 0 ? record.size() : zero) - start;
}

// The last day the suite's dates reach: 31 December 9999 (day 1 is 1 March 1700).
constexpr uint32_t kLastDay = 3031453;

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// A day number field: what the file table says of it.
bool isDayField(const pdb::FieldDef& field)
{
    // The test rests on the wording of the field's meaning in the file table: rewording an entry
    // there can switch the date check on or off for that field.
    return field.kind == pdb::FieldKind::U32 && field.length == 4 &&
           (contains(field.meaning, "day number") || contains(field.meaning, "day the "));
}

// True when the field is part of one of the file's keys: a dated record of a key (a note, an exam, a
// procedure) always has its date.
bool inKey(const pdb::FileDef& file, const pdb::FieldDef& field)
{
    for (const pdb::KeyDef& key : file.keys) {
        for (const pdb::KeySegment& segment : key.segments) {
            // Two byte ranges overlap when each starts before the other ends. A field at 4 to 7
            // meets a segment at 6 to 7, but not one at 0 to 3, so a key that takes only part of a
            // field counts too.
            if (segment.offset < field.offset + field.length &&
                field.offset < segment.offset + segment.length)
                return true;
        }
    }
    return false;
}

// Every day number of the record lies in the suite's date range, or is 0 (no date) where the record may
// go without one: any day field that no key takes.
bool daysInRange(const pdb::FileDef& file, const QByteArray& record, QString* error)
{
    for (const pdb::FieldDef& field : file.fields) {
        // A field that the record is too short to hold has no day to check.
        if (!isDayField(field) || record.size() < field.offset + field.length)
            continue;
        const uint32_t day = u32At(record, field.offset);
        const bool noDateAllowed = !inKey(file, field);
        if ((day >= 1 && day <= kLastDay) || (day == 0 && noDateAllowed))
            continue;
        if (error)
            *error = QStringLiteral("field %1: day number %2 is outside the dates the suite supports (%3 to "
                                    "%4, 1 March 1700 to 31 December 9999)")
                         .arg(QLatin1String(field.name.data(), static_cast<int>(field.name.size())))
                         .arg(day)
                         .arg(noDateAllowed ? QStringLiteral("0 for no date, or 1") : QStringLiteral("1"))
                         .arg(kLastDay);
        return false;
    }
    return true;
}

} // namespace

uint32_t u32At(const QByteArray& record, int offset)
{
    // A record too short for the four bytes gives 0, which a caller can't tell from a stored 0.
    if (record.size() < offset + 4)
        return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(record[offset + i]);
    return v;
}

bool isOpenEnded(const pdb::FileDef& file, const pdb::FieldDef& field)
{
    // The text must reach exactly to the end of the fixed part. With recordLength 40, a text at
    // offset 30 of length 10 is open-ended, and one at offset 20 of length 10 is not.
    return file.variable && field.kind == pdb::FieldKind::Text &&
           field.offset + field.length == file.recordLength;
}

QJsonValue fieldValue(const pdb::FileDef& file, const QByteArray& record, const pdb::FieldDef& field)
{
    // This comes before the bounds check because the contents, not field.length, say where such a
    // text ends.
    if (isOpenEnded(file, field))
        return platform::fromCp1252(record.mid(field.offset, openTextLength(record, field)));
    // A field that lies partly or wholly past the record's end reads as JSON null, which the
    // writers refuse as a value.
    if (field.offset + field.length > record.size())
        return QJsonValue();
    const char* at = record.constData() + field.offset;
    switch (field.kind) {
    case pdb::FieldKind::Bool:
        return at[0] != 0;
    case pdb::FieldKind::F64: {
        double d = 0;
        // Copying the bytes works at any offset, where reading through a double pointer would need
        // an aligned address.
        std::memcpy(&d, at, sizeof d);
        return d;
    }
    case pdb::FieldKind::Text:
        return platform::fromCp1252Field(at, field.length);
    case pdb::FieldKind::Bytes:
        return QString::fromLatin1(QByteArray(at, field.length).toHex());
    default:
        // The integer kinds are at most 4 bytes wide, so a double holds each value exactly.
        return static_cast<double>(readInt(record, field.offset, intRange(field.kind)));
    }
}

// Looks at the stored bytes, not at the decoded value: a double of -0.0 has its sign bit set and
// is not zero here. Bytes past the record's end count as zero.
bool fieldIsZero(const pdb::FileDef& file, const QByteArray& record, const pdb::FieldDef& field)
{
    if (isOpenEnded(file, field))
        return openTextLength(record, field) == 0;
    for (int i = field.offset; i < field.offset + field.length && i < record.size(); ++i)
        if (record[i] != 0)
            return false;
    return true;
}

namespace {

// The field writers below write a value of their kind into the field at `at` (or into `record`), and
// answer why the value does not fit when it does not; nothing when it was written.

std::optional<QString> writeBool(char* at, const QJsonValue& value)
{
    // True is stored as FF, while fieldValue reads any byte but 0 as true. A stored 01 that is
    // read and written back as true therefore becomes FF; a number from 0 to 255 sets the exact
    // byte.
    if (value.isBool())
        at[0] = value.toBool() ? char(0xFF) : char(0);
    else if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() <= 255 &&
             value.toDouble() == std::floor(value.toDouble()))
        at[0] = static_cast<char>(static_cast<int>(value.toDouble()));
    else
        return QStringLiteral("expects true, false or a number 0 to 255");
    return std::nullopt;
}

std::optional<QString> writeDouble(char* at, const QJsonValue& value)
{
    if (!value.isDouble())
        return QStringLiteral("expects a number");
    const double d = value.toDouble();
    std::memcpy(at, &d, sizeof d);
    return std::nullopt;
}

// The text at the end of a variable-length record runs on past the fixed part; the record ends where the
// length rule says.
std::optional<QString> writeOpenEndedText(const pdb::FileDef& file, QByteArray& record,
                                          const pdb::FieldDef& field, const QByteArray& text)
{
    // Everything from the field's offset on is dropped, so no tail of a longer old text survives.
    // The work is done on a copy, and a refused text leaves the record as it was.
    QByteArray grown = record.left(field.offset);
    grown.append(text);
    grown.append('\0');
    // The length rule gets at least the whole fixed part to read. With recordLength 40 and the
    // text at offset 30, 3 characters make 34 bytes, padded to 40; 15 characters make 46, which
    // stay.
    if (grown.size() < file.recordLength)
        grown.resize(file.recordLength, '\0');
    grown.resize(static_cast<int>(pdb::variableLength(file, grown.constData(), grown.size())));
    if (grown.size() > qsizetype(pdb::kMaxRecordLength))
        return QStringLiteral("text of %1 characters makes a record of %2 bytes; file %3 takes "
                              "at most %4")
            .arg(text.size())
            .arg(grown.size())
            .arg(file.number)
            .arg(pdb::kMaxRecordLength);
    record = grown;
    return std::nullopt;
}

std::optional<QString> writeText(const pdb::FileDef& file, QByteArray& record, const pdb::FieldDef& field,
                                 const QJsonValue& value)
{
    if (!value.isString())
        return QStringLiteral("expects a string");
    // The text is converted before it is measured, because the limits count stored bytes;
    // Windows-1252 uses one byte for each character.
    const QByteArray text = platform::toCp1252(value.toString());
    // A zero inside the text would end it early when it is read back.
    if (text.contains('\0'))
        return QStringLiteral("text holds a zero character");
    if (isOpenEnded(file, field))
        return writeOpenEndedText(file, record, field, text);
    if (text.size() > textCapacity(field))
        return QStringLiteral("text of %1 characters is longer than %2")
            .arg(text.size())
            .arg(textCapacity(field));
    char* at = record.data() + field.offset;
    // Clearing the whole field first removes the rest of a longer old text and supplies the zero
    // byte after a shorter new one.
    std::memset(at, 0, field.length);
    std::memcpy(at, text.constData(), text.size());
    return std::nullopt;
}

std::optional<QString> writeBytes(char* at, const pdb::FieldDef& field, const QJsonValue& value)
{
    if (!value.isString())
        return QStringLiteral("expects a hex string");
    const QByteArray hex = value.toString().toLatin1();
    const QByteArray bytes = QByteArray::fromHex(hex);
    // fromHex skips characters that are not hex digits instead of failing, so the result is turned
    // back and compared. "zz" gives no bytes, and an empty result differs from "zz". Capital
    // digits pass through toLower.
    if (hex.size() % 2 != 0 || bytes.toHex() != hex.toLower())
        return QStringLiteral("\"%1\" is not hex").arg(value.toString());
    if (bytes.size() > field.length)
        return QStringLiteral("%1 bytes do not fit in %2").arg(bytes.size()).arg(field.length);
    // Fewer bytes than the field holds are accepted and followed by zeros.
    std::memset(at, 0, field.length);
    std::memcpy(at, bytes.constData(), bytes.size());
    return std::nullopt;
}

// A little-endian whole number of the field's width, in the range of its kind.
std::optional<QString> writeInt(char* at, const pdb::FieldDef& field, const QJsonValue& value)
{
    if (!value.isDouble())
        return QStringLiteral("expects a whole number");
    const double d = value.toDouble();
    const IntRange range = intRange(field.kind);
    const int bits = 8 * range.width;
    const double low = range.isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
    const double high = range.isSigned ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
    // Fractions and values outside the kind are refused, never rounded or wrapped. I16 takes
    // -32768 to 32767, and U8 takes 0 to 255.
    if (d != std::floor(d) || d < low || d > high)
        return QStringLiteral("%1 is not a whole number from %2 to %3")
            .arg(d, 0, 'g', 17)
            .arg(low, 0, 'f', 0)
            .arg(high, 0, 'f', 0);
    // The step through qint64 is needed for negative values, as converting a negative double
    // straight to an unsigned type is undefined. For I16, -2 ends in FFFE and is stored as FE FF.
    auto v = static_cast<quint64>(static_cast<qint64>(d));
    for (int i = 0; i < range.width; ++i, v >>= 8)
        at[i] = static_cast<char>(v & 0xFF);
    return std::nullopt;
}

} // namespace

bool setFieldValue(const pdb::FileDef& file, QByteArray& record, const pdb::FieldDef& field,
                   const QJsonValue& value, QString* error)
{
    // Writing an open-ended text may have left the record shorter than the fixed part. The padding
    // keeps the fixed-field writers inside the buffer, and it stays even when the value is then
    // refused.
    if (record.size() < file.recordLength)
        record.resize(file.recordLength, '\0');
    // Taken after the resize, which may move the data. writeText gets the record itself instead,
    // because an open-ended text replaces the whole array.
    char* at = record.data() + field.offset;
    std::optional<QString> why;
    switch (field.kind) {
    case pdb::FieldKind::Bool:
        why = writeBool(at, value);
        break;
    case pdb::FieldKind::F64:
        why = writeDouble(at, value);
        break;
    case pdb::FieldKind::Text:
        why = writeText(file, record, field, value);
        break;
    case pdb::FieldKind::Bytes:
        why = writeBytes(at, field, value);
        break;
    default:
        why = writeInt(at, field, value);
        break;
    }
    if (why) {
        if (error)
            *error =
                QStringLiteral("field %1: %2")
                    .arg(QString::fromLatin1(field.name.data(), static_cast<int>(field.name.size())), *why);
        return false;
    }
    return true;
}

bool recordFromJson(const pdb::FileDef& file, const QJsonObject& object, QByteArray& record, QString* error)
{
    // The old contents of record go at once, so after a false return it holds zeros or a partly
    // filled record and must not be used.
    record = QByteArray(file.recordLength, '\0');
    if (object.contains(QStringLiteral("hex"))) {
        const QJsonValue hexValue = object.value(QStringLiteral("hex"));
        const QByteArray hex = hexValue.toString().toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        if (!hexValue.isString() || hex.size() % 2 != 0 || bytes.toHex() != hex.toLower()) {
            if (error)
                *error = QStringLiteral("\"hex\" is not a hex string");
            return false;
        }
        if (!file.variable && bytes.size() > file.recordLength) {
            if (error)
                *error = QStringLiteral("%1 bytes given for a record of %2")
                             .arg(bytes.size())
                             .arg(file.recordLength);
            return false;
        }
        if (file.variable && bytes.size() > 65535) {
            if (error)
                *error = QStringLiteral("%1 bytes is longer than any record").arg(bytes.size());
            return false;
        }
        // The raw bytes form the base of the record. Fewer bytes than the fixed length leave zeros
        // behind them, and more make a variable record grow.
        record.replace(0, bytes.size(), bytes);
    }
    // Named fields are written after "hex" and so override its bytes, which lets a caller give a
    // raw record and change single fields. They are written in the object's order, not by offset.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("hex"))
            continue;
        const pdb::FieldDef* field = nullptr;
        for (const pdb::FieldDef& f : file.fields)
            if (QLatin1String(f.name.data(), static_cast<int>(f.name.size())) == it.key())
                field = &f;
        // An unknown name fails the whole record, so a misspelt field is not silently left at
        // zero.
        if (field == nullptr) {
            if (error)
                *error = QStringLiteral("file %1 has no field \"%2\"").arg(file.number).arg(it.key());
            return false;
        }
        if (!setFieldValue(file, record, *field, it.value(), error))
            return false;
    }
    if (file.variable) {
        // A text that runs off the record's end (raw bytes without its zero byte) is refused, never cut.
        if (!pdb::hasTerminator(file, record.constData(), uint32_t(record.size()))) {
            if (error)
                *error = QStringLiteral("the text has no zero byte to end it");
            return false;
        }
        // Raw bytes may run on past the text's end, and a fixed field set after the text may have
        // padded the record again, so the final length is worked out here.
        record.resize(static_cast<int>(pdb::variableLength(file, record.constData(), record.size())));
    }
    // Checked last, on the finished bytes, so days from "hex" are covered as well as named ones. A
    // day field in a key that was left out is still 0 and is refused here.
    return daysInRange(file, record, error);
}

// The fields are nested under "fields", whereas recordFromJson expects their names at the top
// level beside "hex". The hex text holds the complete record, including bytes that no field
// describes.
QJsonObject recordToJson(const pdb::FileDef& file, const QByteArray& record, int32_t position)
{
    QJsonObject fields;
    for (const pdb::FieldDef& f : file.fields)
        fields.insert(QLatin1String(f.name.data(), static_cast<int>(f.name.size())),
                      fieldValue(file, record, f));
    return QJsonObject{{QStringLiteral("position"), position},
                       {QStringLiteral("length"), record.size()},
                       {QStringLiteral("fields"), fields},
                       {QStringLiteral("hex"), QString::fromLatin1(record.toHex())}};
}

RecordBuilder::RecordBuilder(int16_t fileNumber) : m_file(pdb::findFile(fileNumber))
{
    // The other methods use m_file without a check, so an unknown number has to stop the program
    // here.
    if (m_file == nullptr) {
        std::fprintf(stderr, "pdbtool: no practice file %d\n", fileNumber);
        std::abort();
    }
    m_record = QByteArray(m_file->recordLength, '\0');
}

// Every setter ends here, so all values pass the same checks as JSON input. The day range is not
// among them: daysInRange runs only in recordFromJson.
RecordBuilder& RecordBuilder::put(const char* name, const QJsonValue& value)
{
    for (const pdb::FieldDef& f : m_file->fields) {
        if (f.name == name) {
            QString error;
            if (!setFieldValue(*m_file, m_record, f, value, &error)) {
                std::fprintf(stderr, "pdbtool: file %d: %s\n", m_file->number, qPrintable(error));
                std::abort();
            }
            return *this;
        }
    }
    std::fprintf(stderr, "pdbtool: file %d has no field %s\n", m_file->number, name);
    std::abort();
}

RecordBuilder& RecordBuilder::set(const char* name, qint64 value)
{
    // A double is exact for whole numbers up to 2^53. Larger ones may be rounded, but they are far
    // beyond the 4-byte kinds, and writeInt refuses them.
    return put(name, static_cast<double>(value));
}

RecordBuilder& RecordBuilder::setReal(const char* name, double value)
{
    return put(name, value);
}

// Takes text that is already in Windows-1252. It is decoded here because put expects a JSON
// string, and writeText encodes it again.
RecordBuilder& RecordBuilder::setText(const char* name, const QByteArray& text)
{
    return put(name, platform::fromCp1252(text));
}

// The bytes travel as hex text, the form writeBytes expects, so the field must be of kind Bytes; a
// Text field would store the hex digits themselves.
RecordBuilder& RecordBuilder::setBytes(const char* name, const QByteArray& bytes)
{
    return put(name, QString::fromLatin1(bytes.toHex()));
}

} // namespace pdbtool
