// The patient header and provider block of an exam, the provider choice and the clinical notes entry.
#include "host_services.h"

#include "dbsession.h"
#include "lbrsc.h"
#include "notes.h"
#include "notes_editor.h"
#include "pdb/pdb.h"
#include "pdb/session.h"
#include "practice_files.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The alert text ends with " +" where the next name would bring it to this length.
constexpr std::size_t kAlertTextLimit = 190;

using PatientRecord = std::array<unsigned char, kPatientRecordLength>;

// The text of a record field: up to its first zero byte, at most `maxChars` bytes.
std::string_view fieldText(const unsigned char* record, std::size_t offset, std::size_t maxChars)
{
    // The view points into the record and copies nothing, so the record must outlive it. A field
    // that fills its whole width has no zero byte; the limit then ends the text.
    const char* text = reinterpret_cast<const char*>(record + offset);
    return {text, strnlen(text, maxChars)};
}

// A text cut at its first blank.
std::string_view untilBlank(std::string_view text)
{
    // Without a blank, find gives npos and the whole text is kept; a text that starts with a blank
    // becomes empty. The padded id "AB  " gives "AB".
    return text.substr(0, text.find(' '));
}

uint32_t u32At(const unsigned char* record, std::size_t offset)
{
    // Copied rather than read through a pointer, because offsets such as 214 and 222 are not
    // multiples of 4.
    uint32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

const DbFileDesc& fileDesc(int number)
{
    return *DbFileForKey(number);
}

uint8_t classCode(const PatientRecord& patient)
{
    // The order decides: bytes 151 and 153 both set give 1 even when byte 156 is 2 or 3. With 156
    // at 3, byte 154 chooses between 3 and 4; with any other value there the result is 0.
    if (patient[151] != 0 && patient[153] != 0)
        return 1;
    if (patient[156] == 2)
        return 2;
    if (patient[156] == 3) {
        if (patient[154] == 1)
            return 3;
        if (patient[154] == 2)
            return 4;
    }
    return 0;
}

// The wellness programme record behind one of the patient's links; zero-filled when the link is 0 or
// a read fails.
std::array<unsigned char, kWellnessProgramRecordLength> linkedProgram(QWidget* window, uint32_t linkId)
{
    std::array<unsigned char, kWellnessProgramRecordLength> program{};
    if (linkId == 0)
        return program;
    std::array<unsigned char, kWellnessLinkRecordLength> link{};
    if (DbReadByKey(window, fileDesc(FN_WELLNESS_LINK_DATA), kWellnessLinkKey, &linkId, 4, link.data(),
                    nullptr) != 0)
        return program;
    // Two steps lead to the program: the link record is found by its own id, and the id at its
    // offset 6 finds the program record. The program is read into a separate buffer, so a failed
    // read still returns all zeros, which ReadPatientInfo takes as not set.
    const uint32_t programId = u32At(link.data(), 6);
    std::array<unsigned char, kWellnessProgramRecordLength> found{};
    if (DbReadByKey(window, fileDesc(FN_WELLNESS_PROGRAM_DATA), kWellnessProgramKey, &programId, 4,
                    found.data(), nullptr) == 0)
        program = found;
    return program;
}

} // namespace

void MedicalAlertText(const unsigned char* patientRecord, char* out, std::size_t capacity)
{
    // A capacity of 0 must stop here, since capacity - 1 below would wrap round to a huge length.
    if (!out || capacity == 0)
        return;
    std::string text;
    const DbFileDesc& definitions = fileDesc(FN_DEFINITION_DATA);
    if (patientRecord && DbOpenChecked(definitions)) {
        // The 64 flags fill bytes 184 to 191, lowest bit first, and definitions are numbered from
        // 1. Bit 10 is mask 4 of byte 185 and looks up definition 11.
        for (int bit = 0; bit < 64; ++bit) {
            if ((patientRecord[184 + bit / 8] & (1u << (bit % 8))) == 0)
                continue;
            const std::array<unsigned char, 2> key{kDefinitionMedicalAlert,
                                                   static_cast<unsigned char>(bit + 1)};
            std::array<unsigned char, kDefinitionRecordLength> definition{};
            if (DbFindPrompted(nullptr, definitions, kDefinitionKey, key.data(), 2, definition.data()) != 0)
                continue;
            const std::string_view name = fieldText(definition.data(), 2, kDefinitionRecordLength - 3);
            // The separator is not counted. With 180 characters so far, a name of 10 reaches 190
            // and ends the text with " +", while a name of 9 is still added and brings it to 191.
            // Later, shorter names are not tried once the loop has ended.
            if (text.size() + name.size() >= kAlertTextLimit) {
                text += " +";
                break;
            }
            if (!text.empty())
                text += "; ";
            text += name;
        }
        DbCloseChecked(definitions);
    }
    // Cut to leave room for the terminator, then zero-filled to the end; ReadPatientInfo passes
    // 100 and so gets at most 99 characters. With a null record or a file that could not be
    // opened, the whole buffer becomes zero.
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, capacity - n);
}

int32_t ReadPatientInfo(QWidget* window, int32_t patient, PatientHeader* out)
{
    if (!out)
        return 1;
    const DbFileDesc& patients = fileDesc(FN_PATIENT_DATA);
    PatientRecord record{};
    int32_t result = DbReadByKey(window, patients, kPatientKey, &patient, 4, record.data(), nullptr);
    if (result != 0)
        return result;

    // Filled locally and copied to the caller only at the end, so every error return leaves *out
    // untouched.
    PatientHeader header{};
    header.patientId = patient;
    setText(header.firstName, fieldText(record.data(), 31, 15));
    const std::string_view middle = fieldText(record.data(), 47, 1);
    setText(header.middleInitial, middle == " " ? std::string_view("") : middle);
    setText(header.lastName, fieldText(record.data(), 10, 20));
    // Applied even to a missing birth date, which then arrives as -72988.
    header.birthDate = DayToExamDate(static_cast<int32_t>(u32At(record.data(), 164)));
    header.classCode = classCode(record);
    setText(header.providerId, untilBlank(fieldText(record.data(), 143, 4)));
    MedicalAlertText(record.data(), header.medicalAlert, 100);
    setText(header.ssn, fieldText(record.data(), 133, 9));

    // The patient at offset 172 stands for this one: its number, and from here on its record.
    const uint32_t own = u32At(record.data(), 2);
    const uint32_t linked = u32At(record.data(), 172);
    // The record is kept only when the numbers at 2, 6 and 172 are all equal. With 7, 7 and 9,
    // patient 9 is read. Fields set above therefore come from the patient's own record, and
    // linkedSsn, the wellness links and privacy below from the linked one; moving a line across
    // this block changes its source.
    if (own != u32At(record.data(), 6) || own != linked) {
        PatientRecord other{};
        result = DbReadByKey(window, patients, kPatientKey, &linked, 4, other.data(), nullptr);
        if (result != 0)
            return result;
        record = other;
    }
    setText(header.linkedSsn, fieldText(record.data(), 133, 9));

    const auto first = linkedProgram(window, u32At(record.data(), 214));
    const auto second = linkedProgram(window, u32At(record.data(), 222));
    // Byte 371 of either program sets the flag, and the first program gives the text when both
    // have it. A link of 0 or a failed read counts as not set and does not fail the call.
    if (first[371] != 0 || second[371] != 0) {
        header.wellnessLink = 1;
        const auto& active = first[371] != 0 ? first : second;
        setText(header.linkText, fieldText(active.data(), 192, 24));
    }
    header.privacy = record[519] != 0 ? 1 : 0;

    *out = header;
    return 0;
}

int32_t ReadProviderInfo(QWidget* window, const char* providerId, ProviderBlock* out)
{
    if (!out)
        return 1;
    const std::string_view id =
        providerId ? untilBlank(std::string_view(providerId, strnlen(providerId, 4))) : std::string_view("");
    // The key is the kind byte 1 and the id padded with blanks to 4 characters: "AB" gives 1, 'A',
    // 'B', ' ', ' '. The id was cut to 4 characters above, so the copy fits.
    std::array<unsigned char, 5> key{1, ' ', ' ', ' ', ' '};
    std::memcpy(key.data() + 1, id.data(), id.size());
    std::array<unsigned char, kResourceRecordLength> record{};
    const int32_t result =
        DbReadByKey(window, fileDesc(FN_RESOURCE_DATA), kResourceKey, key.data(), 5, record.data(), nullptr);
    if (result != 0)
        return result;

    ProviderBlock block{};
    setText(block.providerId, id);
    setText(block.taxId, fieldText(record.data(), 154, 9));
    setText(block.license, fieldText(record.data(), 180, 15));
    std::string name(fieldText(record.data(), 8, 20));
    name += ", ";
    name += fieldText(record.data(), 29, 15);
    // A zero or blank byte adds no initial: "Smith", "Ann" and 'B' give "Smith, Ann B.", without
    // the 'B' just "Smith, Ann".
    if (static_cast<unsigned char>(record[45]) > ' ') {
        name += ' ';
        name += static_cast<char>(record[45]);
        name += '.';
    }
    setText(block.name, name);
    setText(block.specialty, fieldText(record.data(), 448, 15));
    *out = block;
    return 0;
}

int32_t SelectProvider(QWidget* window, char* providerIdOut)
{
    const uint32_t chosen = RscSelect(window, nullptr);
    if (chosen == 0 || !providerIdOut)
        return 1;
    std::array<char, 4> id{};
    // Undoes the packing of RscSelect, lowest byte first: 0x20315244 unpacks to "DR1 " and is then
    // cut to "DR1".
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<char>((chosen >> (8 * i)) & 0xFF);
    const std::string_view text = untilBlank(std::string_view(id.data(), strnlen(id.data(), id.size())));
    // The caller's buffer needs 5 bytes, for up to 4 characters and the terminator.
    std::memcpy(providerIdOut, text.data(), text.size());
    providerIdOut[text.size()] = '\0';
    return 0;
}

int32_t EditClinicalNotes(QWidget* window, int32_t patient, int32_t date)
{
    // The editor runs in a session of its own, so that its lock modes leave the host's session alone; the
    // host's session is current again before the editor's ends.
    const pdb::Session own;
    if (!own)
        return 0;
    // Declared after own and so destroyed before it, which gives the order described above;
    // swapping the two declarations would reverse it.
    const DbUsedSession use(own.id());
    const uint32_t result =
        RunClinicalNotesEditor(window, nullptr, *DbFileForKey(FN_NOTE_DATA), static_cast<uint32_t>(patient),
                               ExamDateToDay(date), kNoteClinical);
    return result != 0 ? 0 : -2;
}
