// The condition-code setup dialog: its rows, what it opens with, and what OK, Defaults and Cancel store,
// as the host's gathering then reads it.
#include "cl_ada.h"

#include "dates.h"
#include "dbsession.h"
#include "gather.h"
#include "modal.h"
#include "plr.h"
#include "practice_files.h"
#include "practice_fixture.h"
#include "scripted_boxes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The widget that Tab moves to from `w`.
QWidget* nextTabStop(QWidget* w)
{
    QWidget* next = w->nextInFocusChain();
    // The focus chain is a ring that also holds widgets without Tab focus, such as labels, and
    // these are stepped over. If no other widget takes Tab, the walk comes back to `w` and returns
    // it.
    while (next != w && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

class AdaCodes : public PracticeFixture
{
protected:
    void TearDown() override
    {
        // The driver set by run() refers to a `steps` argument that is gone by now, so it is
        // removed before the base fixture is torn down.
        platform::setModalDriver({});
        PracticeFixture::TearDown();
    }

    // Shows the dialog through the modal runner; `steps` fills it in and presses its buttons.
    int run(const std::function<void(TADAForm&)>& steps)
    {
        platform::setModalDriver([&steps](QDialog& dialog) {
            // The cast is unchecked and holds because the form created below is the dialog that
            // this run shows.
            steps(static_cast<TADAForm&>(dialog));
            // This result counts only when the steps have not already ended the dialog: after a
            // click on OK the tests get Accepted, although Rejected is returned here.
            return static_cast<int>(QDialog::Rejected);
        });
        TADAForm form;
        return platform::runModal(form);
    }

    // Surfaces with caries that the gathering counts when the practice's one procedure, a mesial surface
    // of tooth 3 ten days before the exam, has the procedure code `code`.
    static int cariesSurfacesOf(const char* code)
    {
        unsigned char record[kProcCodeRecordLength] = {};
        const uint32_t codeId = 7;
        const std::size_t length = std::strlen(code);
        // A code is split over two places in the record. "D2140-XYZ" has nine characters, so
        // "D2140-XY" goes to offset 0 and "Z" to offset 96; a code of up to eight fits in the
        // first place, and the zeroed buffer fills the rest.
        std::memcpy(record, code, std::min<std::size_t>(length, 8));
        if (length > 8)
            std::memcpy(record + 96, code + 8, length - 8); // the code's characters after the eighth
        // The same id goes into the log entry at offset 20, and this is what ties the entry to the
        // code.
        std::memcpy(record + 8, &codeId, 4);
        unsigned char entry[kProcLogRecordLength] = {};
        const uint32_t patient = 500;
        const uint32_t entryId = 1;
        const int32_t examDay = hostdb::DateIn(2024, 6, 15);
        const int32_t done = examDay - 10;
        std::memcpy(entry + 2, &patient, 4);
        std::memcpy(entry + 6, &entryId, 4);
        entry[14] = 'm';
        std::memcpy(entry + 16, &done, 4);
        std::memcpy(entry + 20, &codeId, 4);
        entry[74] = 3;
        entry[96] = 1; // mesial surface
        for (const auto& [file, data] :
             {std::pair<int, const unsigned char*>{FN_PROC_CODE_DATA, record}, {FN_PROC_LOG_DATA, entry}}) {
            const DbFileDesc& desc = *DbFileForKey(file);
            // These are EXPECTs because GoogleTest's fatal assertions need a function that returns
            // void, and this one returns the count.
            EXPECT_EQ(DbOpenFile(desc), 0);
            EXPECT_EQ(DbAddRec(file, data), 0);
            DbCloseFile(desc);
        }
        // The summary starts at zero, so the count returned comes from this gathering alone.
        RestorativeSummary summary{};
        GatherProcedureHistory(nullptr, static_cast<int32_t>(patient), examDay, summary);
        return summary.counts[kSurfCaries];
    }

    static QString stored(const char* key)
    {
        std::array<char, 260> buffer{};
        // The fallback text tells a key that was never written from one stored empty, which reads
        // back as "".
        PLR_GetPrivateInfString("CLINICALRECORD", key, "(absent)", buffer.data(),
                                static_cast<int32_t>(buffer.size()));
        return QString::fromLatin1(buffer.data());
    }
};

TEST_F(AdaCodes, RowsFollowTheTableInOrderAndPlace)
{
    TADAForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Pellara Conditions & ADA Codes"));
    EXPECT_EQ(form.size(), QSize(380, 421)) << "wider than designed (357): the labels show whole";
    EXPECT_TRUE(form.OKBtn->isDefault());
    // Starts with the first edit; each row then sets the stop expected for the next one. After the
    // last row it must hold the Defaults button.
    QWidget* expectedNext = form.edits()[0];
    for (int row = 0; row < kAdaConditionCount; ++row) {
        SCOPED_TRACE(kAdaConditions[row].key);
        QLineEdit* edit = form.findChild<QLineEdit*>(QString::fromLatin1(kAdaConditions[row].editName));
        ASSERT_EQ(edit, form.edits()[row]);
        EXPECT_EQ(edit, expectedNext) << "tab order follows the rows";
        expectedNext = nextTabStop(edit);
        // Rows are 22 pixels apart and edits 21 high, which leaves a gap of one. Row 0 starts at
        // 33 and row 15 at 33 + 330 = 363, ending at 384 inside the height of 421.
        EXPECT_EQ(edit->geometry(), QRect(263, 33 + 22 * row, 109, 21));
        EXPECT_EQ(edit->maxLength(), 9);
        const QLabel* label = nullptr;
        // The buddy link is what ties a label to its edit, so the label is found through it and
        // not by its position.
        for (const QLabel* candidate : form.findChildren<QLabel*>())
            if (candidate->buddy() == edit)
                label = candidate;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(kAdaConditions[row].label));
        // QRect::right() is the last pixel inside the rectangle, so adding 1 gives the edge: 258,
        // five pixels left of the edits at 263.
        EXPECT_EQ(label->geometry().right() + 1, 258);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
    EXPECT_EQ(expectedNext, form.DefaultsBtn) << "the buttons come after the rows";
}

TEST_F(AdaCodes, FreshInstallationShowsTheDefaultsAndOkStoresAllSixteen)
{
    const int result = run([](TADAForm& form) {
        for (int row = 0; row < kAdaConditionCount; ++row)
            EXPECT_EQ(form.edits()[row]->text(), QStringLiteral("%1").arg(15100 + row));
        form.OKBtn->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    for (int row = 0; row < kAdaConditionCount; ++row)
        EXPECT_EQ(stored(kAdaConditions[row].key), QStringLiteral("%1").arg(15100 + row));
}

TEST_F(AdaCodes, DefaultsThenCancelStoresNothing)
{
    // This differs from row 5's default of 15105, so the test can see both that the stored code is
    // shown and that Defaults replaces it.
    PLR_WritePrivateInfString("CLINICALRECORD", "NormalCaries", "D2140");
    const int result = run([](TADAForm& form) {
        EXPECT_EQ(form.edits()[5]->text(), QStringLiteral("D2140"));
        form.edits()[0]->setText(QStringLiteral("X1"));
        form.DefaultsBtn->click();
        EXPECT_EQ(form.edits()[0]->text(), QStringLiteral("15100"));
        EXPECT_EQ(form.edits()[5]->text(), QStringLiteral("15105"));
        EXPECT_TRUE(form.isVisible()) << "Defaults does not close the dialog";
        form.CancelBtn->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(stored("NormalCaries"), QStringLiteral("D2140"));
    // A key that was never written must still be absent, which shows that Cancel does not store
    // the defaults either.
    EXPECT_EQ(stored("ToothMissGT1"), QStringLiteral("(absent)"));
}

TEST_F(AdaCodes, CodesAreStoredAsTypedAndTheGatheringStillMatchesThem)
{
    run([](TADAForm& form) {
        // The lower case is kept in the store, while the procedure coded "D2140" must still match
        // it, so the comparison has to ignore case.
        form.findChild<QLineEdit*>(QStringLiteral("Caries"))->setText(QStringLiteral("d2140"));
        // Edit names and stored keys differ: "MissTh" is kept under "ToothMissByDate", and the
        // condition table connects the two.
        form.findChild<QLineEdit*>(QStringLiteral("MissTh"))->setText(QString());
        form.OKBtn->click();
    });
    EXPECT_EQ(stored("NormalCaries"), QStringLiteral("d2140"));
    EXPECT_EQ(stored("ToothMissByDate"), QString()) << "an empty code is stored empty";
    EXPECT_STREQ(gather::ReadConditionCodes()[gather::NormalCaries].data(), "d2140");

    // A procedure coded "D2140" in the practice now counts as caries: one surface of tooth 3.
    EXPECT_EQ(cariesSurfacesOf("D2140"), 1);
}

TEST_F(AdaCodes, NineCharacterCodeMatchesAProcedureCodeRecord)
{
    run([](TADAForm& form) {
        QLineEdit* caries = form.findChild<QLineEdit*>(QStringLiteral("Caries"));
        // QLineEdit cuts text set from code at maxLength as well, so the tenth character is
        // dropped.
        caries->setText(QStringLiteral("d2140-xyzw")); // one beyond the limit
        EXPECT_EQ(caries->text(), QStringLiteral("d2140-xyz"));
        form.OKBtn->click();
    });
    EXPECT_EQ(stored("NormalCaries"), QStringLiteral("d2140-xyz"));
    // The ninth character sits apart from the first eight in the procedure record, so a match
    // shows that both parts are read.
    EXPECT_EQ(cariesSurfacesOf("D2140-XYZ"), 1);
}

TEST_F(AdaCodes, StoredCodeLongerThanTheEditIsShownAndKeptWhole)
{
    // Twelve characters, three over the limit of nine. The row must take the longer text without
    // cutting it, while row 0 keeps its limit.
    PLR_WritePrivateInfString("CLINICALRECORD", "NormalCaries", "D2140-ABCDEF");
    run([](TADAForm& form) {
        EXPECT_EQ(form.edits()[5]->text(), QStringLiteral("D2140-ABCDEF"));
        EXPECT_EQ(form.edits()[0]->maxLength(), 9);
        form.OKBtn->click();
    });
    EXPECT_EQ(stored("NormalCaries"), QStringLiteral("D2140-ABCDEF"));
}

// The condition codes as the audit trail names them: "KEY=CODE" lines in the table's order.
std::string codesText(const std::function<std::string(int)>& codeOfRow)
{
    // The hashes compared below cover this text byte for byte, so the order of rows, the '=' and
    // the newline after the last line all count. Row 5 gives, for example, "NormalCaries=D2140"
    // and a newline.
    std::string text;
    for (int row = 0; row < kAdaConditionCount; ++row)
        text += std::string(kAdaConditions[row].key) + '=' + codeOfRow(row) + '\n';
    return text;
}

std::string defaultCode(int row)
{
    return kAdaConditions[row].defaultCode;
}

// Kept at file scope because a Qt message handler is a plain function pointer and cannot capture a
// local.
std::vector<QString> g_warnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Messages of other types are dropped while this handler is installed; they are not passed on
    // to the previous one.
    if (type == QtWarningMsg)
        g_warnings.push_back(message);
}

TEST_F(AdaCodes, AChangeOfTheCodesIsInTheAuditTrailWithBothVersions)
{
    logIn(QStringLiteral("DR1"));
    PLR_WritePrivateInfString("CLINICALRECORD", "NormalCaries", "D2140");
    // The mark is taken after the login and the direct write, so only what the dialog adds is
    // counted. The first run adds nothing, so the same mark serves the second run.
    std::size_t mark = auditTrail().size();

    // OK without a change: no entry.
    run([](TADAForm& form) { form.OKBtn->click(); });
    EXPECT_TRUE(auditEntriesSince(mark).empty());

    run([](TADAForm& form) {
        form.findChild<QLineEdit*>(QStringLiteral("Caries"))->setText(QStringLiteral("D2150"));
        form.OKBtn->click();
    });
    const auto added = auditEntriesSince(mark);
    ASSERT_EQ(added.size(), 1u);
    const pdb::AuditEntry& e = added.front();
    // Only row 5 was set beforehand, so the other fifteen rows hold their defaults in both
    // versions.
    const std::string before =
        codesText([](int row) { return row == 5 ? std::string("D2140") : defaultCode(row); });
    const std::string after =
        codesText([](int row) { return row == 5 ? std::string("D2150") : defaultCode(row); });
    EXPECT_EQ(e.file, 0);
    EXPECT_EQ(e.subject, "condition codes");
    EXPECT_EQ(e.action, "change");
    EXPECT_EQ(e.user, "DR1");
    EXPECT_EQ(e.overrideUser, "");
    ASSERT_TRUE(e.hasBefore());
    ASSERT_TRUE(e.hasAfter());
    EXPECT_EQ(e.beforeHash, pdb::sha256(before.data(), before.size()));
    EXPECT_EQ(e.afterHash, pdb::sha256(after.data(), after.size()));
    EXPECT_EQ(std::string(e.before.begin(), e.before.end()), before) << "the codes before are kept";
    EXPECT_EQ(stored("NormalCaries"), QStringLiteral("D2150"));
}

TEST_F(AdaCodes, ATrailThatCannotBeWrittenKeepsTheCodesAndTellsTheLogOnly)
{
    // The data path names a folder without a practice database.
    const QString elsewhere = m_home.file(QStringLiteral("nowhere"));
    // Only the data path is moved. The codes themselves are still stored and read back below, so
    // saving them does not depend on the trail.
    setSetting("GENERAL", "DataPath", elsewhere.toLocal8Bit().constData());
    g_warnings.clear();
    // The previous handler is kept and put back right after the run, so later messages do not end
    // up in this list.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    testsupport::ScriptedBoxes boxes; // no box may be shown
    run([](TADAForm& form) {
        form.findChild<QLineEdit*>(QStringLiteral("Caries"))->setText(QStringLiteral("D2160"));
        form.OKBtn->click();
    });
    qInstallMessageHandler(previous);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(stored("NormalCaries"), QStringLiteral("D2160"));
    // The assertion guards the two reads of the first element, and a second warning for the same
    // failure would also fail here.
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_TRUE(g_warnings[0].contains(QStringLiteral("condition codes"))) << g_warnings[0].toStdString();
    EXPECT_TRUE(g_warnings[0].contains(elsewhere)) << g_warnings[0].toStdString();
}

} // namespace
