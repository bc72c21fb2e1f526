// The patient header and provider block against the real engine; the provider choice.
#include "host_services.h"

#include "dbsession.h"
#include "services_fixture.h"

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>

using namespace servicestest;

namespace {

// Checks what the host hands out about a patient and a provider by writing raw records at their
// file offsets and reading them back through ReadPatientInfo, MedicalAlertText, ReadProviderInfo
// and SelectProvider. The helpers add the records a patient points to: alert definitions by code,
// and wellness links that lead on to a programme. A failed read is expected to return 101 and
// leave the caller's buffer as it was, so several tests fill that buffer with a marker first.
class PatientInfo : public ServicesFixture
{
protected:
    void addAlert(int code, const std::string& name)
    {
        std::array<unsigned char, kDefinitionRecordLength> definition{};
        definition[0] = kDefinitionMedicalAlert;
        definition[1] = static_cast<unsigned char>(code);
        putText(definition, 2, name);
        addRecord(FN_DEFINITION_DATA, definition.data());
    }
    // A wellness link to a programme record.
    void addLink(uint32_t linkId, uint32_t programId, bool active, const std::string& text)
    {
        // The chain has three steps: the patient holds linkId, the link holds programId at offset
        // 6, and the programme carries that id at offset 2. Text and active flag sit in the
        // programme, so a link counts as active only through the programme it names.
        std::array<unsigned char, kWellnessLinkRecordLength> link{};
        put(link, 2, linkId);
        put(link, 6, programId);
        addRecord(FN_WELLNESS_LINK_DATA, link.data());
        std::array<unsigned char, kWellnessProgramRecordLength> program{};
        put(program, 2, programId);
        putText(program, 192, text);
        program[371] = active ? 1 : 0;
        addRecord(FN_WELLNESS_PROGRAM_DATA, program.data());
    }
    // The alerts are a bit field from byte 184 on, lowest bit first, and bit n stands for the
    // definition with code n + 1. Bit 2 is mask 0x04 of byte 184 and belongs to code 3; bit 8
    // would be the lowest bit of byte 185.
    static void setAlertBit(PatientRecord& record, int bit) { record[184 + bit / 8] |= 1u << (bit % 8); }
};

} // namespace

TEST_F(PatientInfo, BuildsTheHeaderFromThePatientRecord)
{
    PatientRecord p = patientRecord(1001, "Whitfield", "Marguerite");
    putText(p, 47, "Q");
    putText(p, 133, "123456789");
    putText(p, 143, "DR2 ");
    // The file keeps a day number, here 30000 + 72988 = 102988, and the header must come back with
    // 30000.
    put(p, 164, uint32_t(dayOf(30000)));
    p[151] = 1;
    p[153] = 1;
    p[519] = 1;
    setAlertBit(p, 0);
    setAlertBit(p, 2);
    setAlertBit(p, 5); // no definition: skipped
    // Two link slots are filled, at 214 and 222. The first leads to a lapsed programme, so the
    // read has to go on to the second instead of stopping at the first link it finds.
    put(p, 214, uint32_t(11));
    put(p, 222, uint32_t(12));
    addRecord(FN_PATIENT_DATA, p.data());
    addAlert(1, "Penicillin");
    addAlert(3, "Latex");
    addLink(11, 501, false, "lapsed member");
    addLink(12, 502, true, "GOLD-0042");

    PatientHeader h{};
    ASSERT_EQ(ReadPatientInfo(nullptr, 1001, &h), 0);
    EXPECT_EQ(+h.patientId, 1001);
    EXPECT_EQ(textOf(h.firstName), "Marguerite");
    EXPECT_EQ(textOf(h.middleInitial), "Q");
    EXPECT_EQ(textOf(h.lastName), "Whitfield");
    EXPECT_EQ(textOf(h.ssn), "123456789");
    EXPECT_EQ(textOf(h.linkedSsn), "123456789") << "the patient stands for itself";
    EXPECT_EQ(+h.birthDate, 30000);
    EXPECT_EQ(+h.classCode, 1);
    EXPECT_EQ(textOf(h.medicalAlert), "Penicillin; Latex");
    EXPECT_EQ(textOf(h.providerId), "DR2");
    EXPECT_EQ(textOf(h.linkText), "GOLD-0042") << "the active link's text";
    EXPECT_EQ(+h.wellnessLink, 1);
    EXPECT_EQ(+h.privacy, 1);
}

TEST_F(PatientInfo, ClassCodesAndMissingValues)
{
    struct Case
    {
        uint8_t b151, b153, b154, b156;
        uint8_t code;
    };
    // Each row gives bytes 151, 153, 154 and 156, then the expected code. With 151 set, 153 gives
    // 1 and a 156 of 2 gives 2. With 156 at 3, byte 154 decides: 1 gives 3, 2 gives 4, and 7 has
    // no code and gives 0. Byte 151 alone is not enough for a code.
    const Case cases[] = {{1, 1, 0, 0, 1}, {1, 0, 0, 2, 2}, {0, 0, 1, 3, 3}, {0, 0, 2, 3, 4},
                          {0, 0, 7, 3, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    uint32_t id = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "patient " << id);
        PatientRecord p = patientRecord(id, "Case", "Class");
        putText(p, 47, " ");
        p[151] = c.b151;
        p[153] = c.b153;
        p[154] = c.b154;
        p[156] = c.b156;
        addRecord(FN_PATIENT_DATA, p.data());
        PatientHeader h{};
        ASSERT_EQ(ReadPatientInfo(nullptr, static_cast<int32_t>(id), &h), 0);
        EXPECT_EQ(+h.classCode, c.code);
        EXPECT_EQ(textOf(h.middleInitial), "") << "a blank initial is stored as empty";
        // The stored day is 0, and 0 - 72988 = -72988; zero gets no special treatment.
        EXPECT_EQ(+h.birthDate, -72988) << "a missing birth date is converted too";
        EXPECT_EQ(textOf(h.medicalAlert), "");
        EXPECT_EQ(+h.wellnessLink, 0);
        EXPECT_EQ(textOf(h.linkText), "");
        ++id;
    }
}

TEST_F(PatientInfo, APatientStandingForAnotherTakesItsNumberLinksAndPrivacy)
{
    PatientRecord parent = patientRecord(1003, "Okafor", "Ada");
    putText(parent, 133, "987654321");
    put(parent, 214, uint32_t(21));
    parent[519] = 1;
    addRecord(FN_PATIENT_DATA, parent.data());
    addLink(21, 601, true, "FAMILY PLAN");
    PatientRecord child = patientRecord(1004, "Okafor", "Tobi");
    putText(child, 133, "111223333");
    // Offset 172 names the patient this one stands for. patientRecord put the patient's own id
    // 1004 there, and this overwrites it with 1003; the names and the patient's own number must
    // still come from record 1004.
    put(child, 172, uint32_t(1003));
    addRecord(FN_PATIENT_DATA, child.data());

    PatientHeader h{};
    ASSERT_EQ(ReadPatientInfo(nullptr, 1004, &h), 0);
    EXPECT_EQ(textOf(h.firstName), "Tobi");
    EXPECT_EQ(textOf(h.ssn), "111223333");
    EXPECT_EQ(textOf(h.linkedSsn), "987654321");
    EXPECT_EQ(textOf(h.linkText), "FAMILY PLAN");
    EXPECT_EQ(+h.wellnessLink, 1);
    EXPECT_EQ(+h.privacy, 1);

    // The patient it names does not exist: the read fails and the caller's header stays.
    PatientRecord orphan = patientRecord(1005, "Lone", "Orphan");
    put(orphan, 172, uint32_t(4242));
    addRecord(FN_PATIENT_DATA, orphan.data());
    PatientHeader kept{};
    // The marker shows that nothing is filled in before the named patient is found; an early write
    // of the patient id would turn 77 into 1005.
    kept.patientId = 77;
    EXPECT_EQ(ReadPatientInfo(nullptr, 1005, &kept), 101);
    EXPECT_EQ(+kept.patientId, 77);
}

TEST_F(PatientInfo, AlertsAreJoinedAndCut)
{
    // 30 alerts of 12 characters: "; "-joined they pass 190 characters; " +" ends the text.
    PatientRecord p = patientRecord(1010, "Many", "Alerts");
    for (int bit = 0; bit < 30; ++bit) {
        setAlertBit(p, bit);
        // Starting at 100000 keeps the number at six digits, so each name is exactly 12 characters
        // and the lengths below can be worked out.
        addAlert(bit + 1, "Alert-" + std::to_string(100000 + bit));
    }
    addRecord(FN_PATIENT_DATA, p.data());
    std::array<char, 400> full{};
    MedicalAlertText(p.data(), full.data(), full.size());
    const std::string text = full.data();
    EXPECT_EQ(text.substr(0, 26), "Alert-100000; Alert-100001");
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), " +");
    EXPECT_LT(text.size(), 190u + 2u);
    // Thirteen names (12 + 12 * 14 = 180 characters); the next would reach 192.
    EXPECT_EQ(text.size(), 180u + 2u);

    PatientHeader h{};
    ASSERT_EQ(ReadPatientInfo(nullptr, 1010, &h), 0);
    // The header takes the first 99 of the 182 characters, so the closing " +" is lost there and
    // the field ends in the middle of the list.
    EXPECT_EQ(textOf(h.medicalAlert).size(), 99u) << "cut to 99 characters";
    EXPECT_EQ(textOf(h.medicalAlert), text.substr(0, 99));
}

TEST_F(PatientInfo, UnknownPatientLeavesTheHeaderAlone)
{
    PatientHeader h{};
    // A pattern other than zero also shows a service that clears the header before it looks for
    // the patient.
    std::memset(&h, 0x5A, sizeof h);
    const PatientHeader before = h;
    EXPECT_EQ(ReadPatientInfo(nullptr, 999999, &h), 101);
    EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);
}

TEST_F(PatientInfo, ProviderIdsAreCutAndPadded)
{
    // resourceRecord pads the id to four characters, so the file holds "JO  " and a lookup with a
    // bare "JO" would miss without padding of its own.
    ResourceRecord jo = resourceRecord(kResourceProvider, "JO", "Lindqvist", "Johanna");
    putText(jo, 45, "M");
    putText(jo, 154, "555443333");
    putText(jo, 180, "LIC-7788");
    putText(jo, 448, "Periodontics");
    addRecord(FN_RESOURCE_DATA, jo.data());
    ResourceRecord four = resourceRecord(kResourceProvider, "ABCD", "Brandt", "Ole");
    addRecord(FN_RESOURCE_DATA, four.data());

    struct Case
    {
        const char* id;
        int32_t result;
        const char* blockId;
        const char* name;
    };
    const Case cases[] = {
        {"JO", 0, "JO", "Lindqvist, Johanna M."},   // two characters, looked up padded
        {"JO  ", 0, "JO", "Lindqvist, Johanna M."}, // blanks end the id
        {"ABCDEF", 0, "ABCD", "Brandt, Ole"},       // the first four only; no initial, no "."
        {"ZZZ", 101, nullptr, nullptr},
        {"", 101, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ProviderBlock block{};
        std::memset(&block, 0x33, sizeof block);
        const ProviderBlock before = block;
        ASSERT_EQ(ReadProviderInfo(nullptr, c.id, &block), c.result);
        // The names below can be compared only after a hit; the rows that miss have null pointers
        // there.
        if (c.result != 0) {
            EXPECT_EQ(std::memcmp(&block, &before, sizeof block), 0);
            continue;
        }
        EXPECT_EQ(textOf(block.providerId), c.blockId);
        EXPECT_EQ(textOf(block.name), c.name);
    }
    ProviderBlock block{};
    ASSERT_EQ(ReadProviderInfo(nullptr, "JO", &block), 0);
    EXPECT_EQ(textOf(block.taxId), "555443333");
    EXPECT_EQ(textOf(block.license), "LIC-7788");
    EXPECT_EQ(textOf(block.specialty), "Periodontics");
    // The block was zeroed before the call, so this fails only if the service writes something
    // other than zero to byte 88.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&block)[88], 0);
}

TEST_F(PatientInfo, SelectProviderGivesTheChosenIdOrNothing)
{
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceProvider, "AB", "Avery", "Ann").data());
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceProvider, "CD", "Chen", "Carl").data());

    // Four characters and the closing zero: the buffer must have room for a full provider id,
    // since the picker's choice is written into it.
    char id[5] = {'k', 'e', 'e', 'p', 0};
    driveDialogs([](QDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("2"))->click();
        return 0;
    });
    EXPECT_EQ(SelectProvider(nullptr, id), 1) << "cancelled";
    EXPECT_STREQ(id, "keep");

    driveDialogs([](QDialog& d) {
        auto* list = d.findChild<QTreeWidget*>(QStringLiteral("928"));
        // The rows stand in id order, so index 1 is "CD". The list itself shows the id with its
        // padding, "CD  ", and the blanks must be gone in the result.
        list->setCurrentItem(list->topLevelItem(1));
        d.findChild<QPushButton*>(QStringLiteral("1"))->click();
        return 0;
    });
    EXPECT_EQ(SelectProvider(nullptr, id), 0);
    EXPECT_STREQ(id, "CD") << "cut at the first blank";
}
