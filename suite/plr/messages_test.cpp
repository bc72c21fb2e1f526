// Numbered messages: texts, kinds, parameters, buttons, the file-message families and the fallback.
#include "messages.h"
#include "plr.h"

#include "scripted_boxes.h"
#include "temp_home.h"
#include "winmsg.h"

#include <gtest/gtest.h>

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;

namespace {

// The text shown for a number without one of its own.
bool isFallback(const QString& text)
{
    // This prefix is enough to tell the two apart, because no text in the fixed table or in the
    // families begins with "Message ".
    return text.startsWith(QStringLiteral("Message "));
}

} // namespace

// The table repeats each number of kFixedMessages. A message added there needs a row here too,
// since nothing compares the two lists.
TEST(Messages, EveryNamedNumberShowsItsOwnText)
{
    struct Case
    {
        int32_t number;
        BoxKind kind;
        // A fragment that tells this message from the others, so the rest of the sentence can be
        // reworded without breaking the test.
        const char* phrase;
    };
    const Case cases[] = {
        {3001, BoxKind::Error, "does not have the right"},
        {3017, BoxKind::Error, "providers and staff"},
        {3026, BoxKind::Error, "note record"},
        {3040, BoxKind::Error, "not enough memory"},
        {3196, BoxKind::Error, "could not be started"},
        {3205, BoxKind::Error, "Unable to close the practice database"},
        {3207, BoxKind::Error, "Unable to delete a record from the practice database"},
        {3208, BoxKind::Error, "Unable to write a record to the practice database"},
        {3224, BoxKind::Error, "month-end record"},
        {3283, BoxKind::Error, "already exists"},
        {6068, BoxKind::Confirmation, "Clear the whole note?"},
        {9035, BoxKind::Information, "no earlier or later clinical note"},
        {9048, BoxKind::Warning, "could not be opened for sharing"},
        {9049, BoxKind::Warning, "damaged or in an older format"},
    };
    testsupport::ScriptedBoxes boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The answer is set up before the call, because PLR_ShowMessage returns only with a
        // pressed button.
        boxes.answer(BoxAnswer::Ok);
        PLR_ShowMessage(nullptr, 5, c.number, 0, 0, PLR_MB_OK);
        const QString text = boxes.last().text;
        EXPECT_FALSE(isFallback(text)) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.phrase), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_EQ(boxes.last().kind, c.kind);
    }

    // Every place of every file-message family that belongs to a file has a text of its own.
    const int32_t families[] = {plr::kOpenFileMessage, plr::kCloseFileMessage, plr::kDeleteFileMessage,
                                plr::kWriteFileMessage};
    // Four families with 21 places each make 84 messages. Place 22, the general one, is included.
    for (int32_t first : families) {
        for (int32_t index = 0; index <= 22; ++index) {
            // These places belong to no file and show the fallback text, which
            // UnknownNumbersShowTheirNumberAndParameters checks.
            if (index == 12 || index == 16)
                continue;
            SCOPED_TRACE(first + index);
            boxes.answer(BoxAnswer::Ok);
            PLR_ShowMessage(nullptr, 6, first + index, 0, 0, PLR_MB_OK);
            EXPECT_FALSE(isFallback(boxes.last().text)) << boxes.last().text.toStdString();
            EXPECT_TRUE(boxes.last().text.startsWith(QLatin1String("Unable to")));
            EXPECT_EQ(boxes.last().kind, BoxKind::Error);
        }
    }
}

TEST(Messages, ParametersAppearInTheText)
{
    testsupport::ScriptedBoxes boxes;
    // One answer for each of the four calls below.
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok).answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);

    // 3062 + 4 is the open message for patients. Comparing the whole text also proves that the
    // markers survive the first formatting step and that 9 and 19 land in the right order.
    PLR_ShowMessage(nullptr, 5, plr::kOpenFileMessage + 4, 9, 19, PLR_MB_OK);
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("Unable to open the patients file.\nError number: 9, file 19."));

    PLR_ShowMessage(nullptr, 5, 3026, 4, 42, PLR_MB_OK);
    EXPECT_TRUE(boxes.last().text.contains(QLatin1String("Error number: 4, file 42")));

    // A negative error number has to keep its sign.
    PLR_ShowMessage(nullptr, 5, 3196, -2, 0, PLR_MB_OK);
    EXPECT_TRUE(boxes.last().text.contains(QLatin1String("-2")));

    // In this message the first parameter is the file and not an error number.
    PLR_ShowMessage(nullptr, 6, 9048, 268, 0, PLR_MB_OK);
    EXPECT_TRUE(boxes.last().text.contains(QLatin1String("file 268")));
}

TEST(Messages, FlagsChooseButtonsAndModality)
{
    struct Case
    {
        int32_t flags;
        BoxButtons buttons;
        bool systemModal;
        // The button the user presses. It varies from row to row, so a function that returned a
        // constant would fail.
        BoxAnswer press;
    };
    const Case cases[] = {
        {PLR_MB_OK, BoxButtons::Ok, false, BoxAnswer::Ok},
        {PLR_MB_OKCANCEL, BoxButtons::OkCancel, false, BoxAnswer::Cancel},
        {PLR_MB_YESNOCANCEL, BoxButtons::YesNoCancel, false, BoxAnswer::No},
        {PLR_MB_YESNO, BoxButtons::YesNo, false, BoxAnswer::Yes},
        {PLR_MB_RETRYCANCEL, BoxButtons::RetryCancel, false, BoxAnswer::Retry},
        {PLR_MB_OK | PLR_MB_SYSTEMMODAL, BoxButtons::Ok, true, BoxAnswer::Ok},
        {PLR_MB_RETRYCANCEL | PLR_MB_SYSTEMMODAL, BoxButtons::RetryCancel, true, BoxAnswer::Cancel},
    };
    testsupport::ScriptedBoxes boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        boxes.answer(c.press);
        // Message 3224 has no special treatment, so buttons and modality can come only from the
        // flags. The returned value must be the pressed button itself.
        EXPECT_EQ(PLR_ShowMessage(nullptr, 5, 3224, 1, 0, c.flags), static_cast<int32_t>(c.press));
        EXPECT_EQ(boxes.last().buttons, c.buttons);
        EXPECT_EQ(boxes.last().systemModal, c.systemModal);
    }

    // Running out of memory or windows is always modal for the whole program, in the dialogs' general
    // group 0 as in groups 5 and 6, with the same text.
    for (int32_t group : {0, 5, 6}) {
        SCOPED_TRACE(group);
        boxes.answer(BoxAnswer::Ok);
        // The flags ask for no modality here, so the modal box can only be due to the message
        // number.
        PLR_ShowMessage(nullptr, group, 3040, 0, 0, PLR_MB_OK);
        EXPECT_TRUE(boxes.last().systemModal);
        EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("There is not enough memory")));
    }
}

TEST(Messages, ClearNoteIsAlwaysAYesNoQuestion)
{
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Yes).answer(BoxAnswer::No);
    // The caller asks for an OK box and, further down, for OK/Cancel, yet both get Yes/No. The
    // literal 6 and 7 pin the values that callers of the exported function rely on.
    EXPECT_EQ(PLR_ShowMessage(nullptr, 6, 6068, 0, 0, PLR_MB_OK), 6);
    EXPECT_EQ(boxes.last().buttons, BoxButtons::YesNo);
    // The code that builds the request sets no caption, so this checks the one supplied by the
    // message box layer.
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Confirm"));
    EXPECT_EQ(PLR_ShowMessage(nullptr, 6, 6068, 0, 0, PLR_MB_OKCANCEL), 7);
    EXPECT_EQ(boxes.last().buttons, BoxButtons::YesNo);
}

TEST(Messages, UnknownNumbersShowTheirNumberAndParameters)
{
    struct Case
    {
        int32_t group;
        int32_t number;
        const char* text;
    };
    // The parameters 7 and 8 differ so that a swap would show. The family gaps are 3074 = 3062 +
    // 12 and 3171 = 3155 + 16, and -1 lies below every family.
    const Case cases[] = {
        {5, 1234, "Message 1234 (group 5): parameters 7, 8"},
        {7, 3001, "Message 3001 (group 7): parameters 7, 8"}, // a known number in another group
        {5, 3074, "Message 3074 (group 5): parameters 7, 8"}, // a family place without a file
        {6, 3171, "Message 3171 (group 6): parameters 7, 8"},
        {6, -1, "Message -1 (group 6): parameters 7, 8"},
    };
    testsupport::ScriptedBoxes boxes;
    for (const auto& c : cases) {
        boxes.answer(BoxAnswer::Ok);
        // The fallback box also hands back the pressed button, here 1 for OK.
        EXPECT_EQ(PLR_ShowMessage(nullptr, c.group, c.number, 7, 8, PLR_MB_OK), 1);
        EXPECT_EQ(boxes.last().text, QString::fromLatin1(c.text));
        EXPECT_EQ(boxes.last().kind, BoxKind::Error);
    }
}

TEST(Messages, FamilyPlaceOfEachDataFile)
{
    struct Case
    {
        int32_t file;
        int32_t index;
        const char* named; // how the family's text names the file
    };
    // The last four rows are files without a place. The 12 among them is a file number and has
    // nothing to do with the unused place 12. File 0 reads "a practice file" here, because the
    // message number carries only place 22 and not the file.
    const Case cases[] = {
        {1, 0, "the procedure codes file"}, {6, 1, "the providers and staff file"},
        {9, 2, "practice file 9"},          {302, 3, "practice file 302"},
        {19, 4, "the patients file"},       {268, 5, "practice file 268"},
        {34, 6, "practice file 34"},        {36, 7, "practice file 36"},
        {199, 8, "practice file 199"},      {46, 9, "practice file 46"},
        {42, 10, "the notes file"},         {44, 11, "the definitions file"},
        {49, 13, "practice file 49"},       {52, 14, "the procedure log file"},
        {92, 15, "practice file 92"},       {78, 17, "practice file 78"},
        {68, 18, "practice file 68"},       {70, 19, "practice file 70"},
        {72, 20, "practice file 72"},       {282, 21, "practice file 282"},
        {0, 22, "a practice file"},         {2, 22, "a practice file"},
        {12, 22, "a practice file"},        {9999, 22, "a practice file"},
    };
    testsupport::ScriptedBoxes boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(plr::dataFileMessageIndex(c.file), c.index);
        boxes.answer(BoxAnswer::Ok);
        // Makes the full trip that callers make: file 302 gives place 3, message 3155 + 3 = 3158,
        // and from that the name of file 302 again.
        PLR_ShowMessage(nullptr, 5, plr::kWriteFileMessage + plr::dataFileMessageIndex(c.file), 3, c.file,
                        PLR_MB_OK);
        // The full stop after the name matters: without it "practice file 9" would also match the
        // text for file 92.
        EXPECT_TRUE(boxes.last().text.startsWith(
            QStringLiteral("Unable to write a record to %1.").arg(QLatin1String(c.named))))
            << boxes.last().text.toStdString();
    }
}

TEST(Messages, LockRetryPromptNamesTheRecord)
{
    struct Case
    {
        int32_t file;
        BoxAnswer press;
        // Written as plain numbers because 4 and 2 are what callers of the exported function
        // compare with.
        int32_t result;
        const char* subject;
    };
    // Two files with a role and one without cover both wordings of the subject, and both buttons
    // are pressed.
    const Case cases[] = {
        {19, BoxAnswer::Retry, 4, "The patients record"},
        {42, BoxAnswer::Cancel, 2, "The notes record"},
        {9, BoxAnswer::Retry, 4, "A record of practice file 9"},
    };
    testsupport::ScriptedBoxes boxes;
    for (const auto& c : cases) {
        boxes.answer(c.press);
        EXPECT_EQ(PLR_LockRetryPrompt(nullptr, c.file), c.result);
        EXPECT_TRUE(boxes.last().text.startsWith(
            QStringLiteral("%1 is in use by another workstation.").arg(QLatin1String(c.subject))))
            << boxes.last().text.toStdString();
        EXPECT_EQ(boxes.last().buttons, BoxButtons::RetryCancel);
        EXPECT_EQ(boxes.last().kind, BoxKind::Warning);
    }
}

TEST(Messages, DatabaseErrorBoxes)
{
    testsupport::TempHome home;
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);

    // Three different numbers, so that a mix-up of file, error and last file would change the
    // text.
    PLR_DBErrorReport(nullptr, 52, 80, 19);
    EXPECT_EQ(boxes.last().kind, BoxKind::Error);
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("A practice database call on the procedure log file (file 52) "
                             "failed.\nError number: 80, last file: 19."));

    // An assertion that ends the test: if the setting were not stored, the next box would name
    // another path and its failure would mislead.
    ASSERT_NE(PLR_WritePrivateInfString("GENERAL", "DataPath", "/srv/practice/data"), 0);
    PLR_DBFindErr(nullptr);
    EXPECT_EQ(boxes.last().kind, BoxKind::Error);
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("The practice database was not found at /srv/practice/data."));
}

TEST(Messages, ExamRecordMessageIsRegisteredByName)
{
    const uint16_t number = RegExamRecMessages();
    // Registered window messages start at 0xC000, and a failed registration would give 0.
    EXPECT_GE(number, 0xC000);
    // The name is matched without regard to case, so another program that spells it differently
    // still gets the same number.
    EXPECT_EQ(number, platform::registerWindowMessage(QStringLiteral("pellaraexamrecordchanged")));
    // Registering again must not hand out a new number, since callers may ask for it more than
    // once.
    EXPECT_EQ(RegExamRecMessages(), number);
}
