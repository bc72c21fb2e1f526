// The summary report drawn on the recording canvas: header, sections, wrapping, page breaks, errors.
//
// The recording canvas's metrics make positions easy to follow: a character is 5 units wide per point
// (50 at 10 points) in a regular font and 6 in a bold one (60 at 10 points), a line 10 units high per
// point (100 at 10 points). The default page is 5100 x 6600, so the body's columns start at x 100 and
// 2550, the header ends at y 391 and the columns at y 441; footers sit at y 6500.
#include "cl_report.h"
#include "demo_exam.h"
#include "exam_codes.h"
#include "recording_canvas.h"
#include "short_date.h"
#include "ui.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Prints exam records with PrintExamSummary onto a canvas that records strings, fonts, positions
// and page numbers, then compares the recording with literal values. The fixture holds one small
// exam record; a test changes some of its fields, prints, and reads the result back through
// section(), noteLines() or find(). The helpers recognise headings and notes by their font, so
// these font constants must match the fonts the report uses. The member canvas is shared by
// print() and the helpers, and a test that prints on it more than once replaces it first. The last
// tests use canvases that throw, or that look at the wait cursor, in the middle of a job.
constexpr ReportFont kTitle{14, true, true};
constexpr ReportFont kHeaderLine{14, true, false};
constexpr ReportFont kName{16, true, false};
constexpr ReportFont kHeading{12, true, true};
constexpr ReportFont kLabel{10, true, false};
constexpr ReportFont kRegular{10, false, false};

constexpr int kColumnTop = 441; // first line of a body column
constexpr int kSecondColumn = 2550;
constexpr int kFooterLine = 6500;

// The time every test report is printed at.
const QDateTime kPrinted(QDate(2004, 3, 5), QTime(14, 7));

class ReportTest : public ::testing::Test
{
protected:
    // Clears the record before filling it, since clearing afterwards would wipe the name and
    // provider. The date format is not an argument of PrintExamSummary, so it is set here to match
    // the date strings the tests expect.
    ReportTest()
    {
        SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));
        ClearExamRecord(exam);
        setText(exam.header.lastName, "Smith");
        setText(exam.header.firstName, "John");
        setText(exam.header.middleInitial, "Q");
        setText(exam.provider.providerId, "DDS1");
        // A day number: 38051 days after 30 December 1899 is 5 March 2004, which the header prints
        // as 03/05/2004.
        exam.exam.examDate = 38051;
        // Known statuses, so that only what a test sets shows under Periodontal Summary.
        exam.exam.perio.plaqueStatus = 2;
        // With status 2 and no quadrant or count set, the plaque and pocket groups print nothing.
        // A status of 0 would add their "(unknown)" lines to the section.
        exam.exam.perio.pocketDepthStatus = 2;
    }

    RecordingCanvas& print()
    {
        PrintExamSummary(exam, canvas, kPrinted);
        return canvas;
    }

    // The strings drawn under a section heading, up to the next heading; footers left out.
    QStringList section(const QString& heading) const
    {
        QStringList result;
        bool inside = false;
        for (const RecordingCanvas::Text& t : canvas.texts()) {
            if (t.font == kHeading && t.text != QLatin1String("Clinical Notes")) {
                inside = t.text == heading;
                continue;
            }
            if (inside && t.y != canvas.pageHeight() - 100)
                result << t.text;
        }
        return result;
    }

    // The clinical notes' lines as drawn (everything after the heading but footers and headers).
    std::vector<RecordingCanvas::Text> noteLines() const
    {
        std::vector<RecordingCanvas::Text> result;
        bool inside = false;
        for (const RecordingCanvas::Text& t : canvas.texts()) {
            if (t.font == kHeading) {
                inside = t.text == QLatin1String("Clinical Notes");
                continue;
            }
            if (inside && t.font == kRegular && t.y != canvas.pageHeight() - 100)
                result.push_back(t);
        }
        return result;
    }

    void printNotes(const QString& notes)
    {
        // Latin-1 gives one byte a character, so the character counts a test works out for its
        // lines are also the counts stored in the record.
        setText(exam.clinicalNote, notes.toLatin1().toStdString());
        print();
    }
    QStringList noteStrings() const
    {
        QStringList result;
        for (const auto& t : noteLines())
            result << t.text;
        return result;
    }

    ExamRecord exam{};
    RecordingCanvas canvas;
};

// What a section holds under its heading when the record has nothing to show for it.
const QStringList kNone{QStringLiteral("(none)")};

// ---- Header and the empty report -----------------------------------------------------------------

TEST_F(ReportTest, AllZeroRecordPrintsHeaderSevenNoneSectionsAndTheTwoUnknownGroups)
{
    struct Case
    {
        const char* name;
        std::function<void(ExamRecord&)> prepare;
    };
    const Case cases[] = {
        {"all bytes zero", [](ExamRecord& r) { std::memset(&r, 0, sizeof r); }},
        {"cleared record", [](ExamRecord& r) { ClearExamRecord(r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExamRecord record;
        c.prepare(record);
        RecordingCanvas recorder;
        PrintExamSummary(record, recorder, kPrinted);

        const QStringList expected{
            QStringLiteral("Clinical Record Summary Report"),
            // Exam date 0 is no date: nothing is printed for it.
            QStringLiteral("()"),
            QStringLiteral(", "),
            QStringLiteral("Pain"),
            QStringLiteral("(none)"),
            QStringLiteral("Oral Pathology"),
            QStringLiteral("(none)"),
            QStringLiteral("Habits"),
            QStringLiteral("(none)"),
            QStringLiteral("TMD"),
            QStringLiteral("(none)"),
            QStringLiteral("Cosmetics"),
            QStringLiteral("(none)"),
            QStringLiteral("Occlusion"),
            QStringLiteral("(none)"),
            QStringLiteral("Restorative Summary"),
            QStringLiteral("(none)"),
            QStringLiteral("Periodontal Summary"),
            QStringLiteral("Moderate to Heavy Plaque Present:"),
            QStringLiteral("(unknown)"),
            QStringLiteral("Pocket Depths >= 4mm:   "),
            QStringLiteral("(unknown)"),
            // A single page has its footer too.
            QStringLiteral("Page 1 of 1"),
            QStringLiteral("Printed 03/05/2004 14:07"),
        };
        EXPECT_EQ(recorder.strings(), expected);
        EXPECT_EQ(recorder.pages(), 1);
        EXPECT_TRUE(recorder.ended());
        EXPECT_FALSE(recorder.aborted());

        // Body positions and fonts: each section 50 below the last line, its heading at x 100.
        const auto& t = recorder.texts();
        ASSERT_EQ(t.size(), static_cast<size_t>(expected.size()));
        EXPECT_EQ(t[1].y, 202); // the provider keeps the date's line
        EXPECT_EQ(t[3].y, kColumnTop);
        EXPECT_EQ(t[3].font, kHeading);
        EXPECT_EQ(t[4].x, 100);
        EXPECT_EQ(t[4].y, kColumnTop + 124);
        EXPECT_EQ(t[4].font, kRegular);
        EXPECT_EQ(t[5].y, kColumnTop + 124 + 104 + 50);
        EXPECT_EQ(t[18].font, kLabel);
        EXPECT_EQ(t[19].x, 130);
        EXPECT_EQ(t[20].font, kLabel);
        EXPECT_EQ(t[20].x, 100);
        EXPECT_EQ(t[21].x, 130);
        EXPECT_EQ(t[21].font, kRegular);
    }
}

TEST_F(ReportTest, HeaderCentresTitleAndDateRightAlignsProviderAndRulesUnderTheName)
{
    print();
    const auto& t = canvas.texts();
    ASSERT_GE(t.size(), 4u);
    // Title: 30 bold characters at 84 units, centred on 2550.
    EXPECT_EQ(t[0].text, QStringLiteral("Clinical Record Summary Report"));
    EXPECT_EQ(t[0].x, 2550 - 2520 / 2);
    EXPECT_EQ(t[0].y, 50);
    EXPECT_EQ(t[0].font, kTitle);
    // Date and provider on the next line (50 + 140 + 12), the provider ending at W - 100.
    EXPECT_EQ(t[1].text, QStringLiteral("03/05/2004"));
    EXPECT_EQ(t[1].x, 2550 - 840 / 2);
    EXPECT_EQ(t[1].y, 202);
    EXPECT_EQ(t[1].font, kHeaderLine);
    EXPECT_EQ(t[2].text, QStringLiteral("(DDS1)"));
    EXPECT_EQ(t[2].x + 6 * 84, 5000);
    EXPECT_EQ(t[2].y, 202);
    EXPECT_EQ(t[2].font, kHeaderLine);
    EXPECT_EQ(t[3].text, QStringLiteral("Smith, John Q"));
    EXPECT_EQ(t[3].x, 100);
    EXPECT_EQ(t[3].y, 202);
    EXPECT_EQ(t[3].font, kName);
    // The rule: 5 wide, 160 + 12 below the name line.
    ASSERT_EQ(canvas.lines().size(), 1u);
    const RecordingCanvas::Line& rule = canvas.lines()[0];
    EXPECT_EQ(rule.x1, 100);
    EXPECT_EQ(rule.x2, 5000);
    EXPECT_EQ(rule.y1, 374);
    EXPECT_EQ(rule.y2, 374);
    EXPECT_EQ(rule.penWidth, 5);
}

TEST_F(ReportTest, PatientNameHasTheMiddleInitialOnlyWhenThereIsOne)
{
    struct Case
    {
        const char* middle;
        const char* name;
    };
    for (const Case& c : {Case{"Q", "Smith, John Q"}, Case{"", "Smith, John"}, Case{" ", "Smith, John"}}) {
        SCOPED_TRACE(c.middle);
        setText(exam.header.middleInitial, c.middle);
        RecordingCanvas recorder;
        PrintExamSummary(exam, recorder, kPrinted);
        EXPECT_EQ(recorder.texts().at(3).text, QString::fromLatin1(c.name));
    }
}

// ---- Sections ----------------------------------------------------------------------------------

TEST_F(ReportTest, PainListsPresentCodesAnteriorFirstWithTheirWording)
{
    // The record keeps four codes a group, posterior before anterior in each jaw, while the report
    // lists anterior first. So pain[1] is printed before pain[0], and pain[9], the second code of
    // the third group, is again maxillary/anterior.
    exam.exam.pain[0] = PainCode{'H', 'A'}; // maxillary posterior, dental
    exam.exam.pain[1] = PainCode{'L', 'A'}; // maxillary anterior
    exam.exam.pain[2] = PainCode{'H', 'C'}; // mandibular posterior
    exam.exam.pain[3] = PainCode{'L', 'C'}; // mandibular anterior
    exam.exam.pain[4] = PainCode{'L', 'X'}; // not a code: the mucosal group stays out
    exam.exam.pain[9] = PainCode{'H', 'C'}; // maxillary anterior, myofacial
    print();
    EXPECT_EQ(section(QStringLiteral("Pain")),
              (QStringList{"Virede Pain:", "maxillary/anterior: low acute", "maxillary/posterior: high acute",
                           "mandibular/anterior: low chronic", "mandibular/posterior: high chronic",
                           "Myofacial Pain:", "maxillary/anterior: high chronic"}));
    const RecordingCanvas::Text* label = canvas.find(QStringLiteral("Virede Pain:"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font, kLabel);
    const RecordingCanvas::Text* line = canvas.find(QStringLiteral("maxillary/anterior: low acute"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->x, 130);
    EXPECT_EQ(line->font, kRegular);
    // The first line of a group stands one label line below the label, 100 + 4 units.
    EXPECT_EQ(line->y, label->y + 104);
}

TEST_F(ReportTest, OralPathologyGroupsFollowTheirOwnConditions)
{
    // Entry 1 has only a morbidity code and entry 3 only its two flags, since 'X' is no known code
    // and adds no line. A group is shown as soon as one of its own fields has something to print.
    exam.exam.oralPath[1].morbidity = 'F';
    exam.exam.oralPath[3].present = 1; // any nonzero byte is true
    exam.exam.oralPath[3].biopsy = kBoolTrue;
    exam.exam.oralPath[3].morbidity = 'X';
    // One nonzero count is enough to show the whole tooth group, so the total is printed as 0
    // instead of being left out.
    exam.exam.unerupted3M = 1;
    print();
    EXPECT_EQ(section(QStringLiteral("Oral Pathology")),
              (QStringList{"Systemic:", "morbidity level/prognosis: fair", "Deep:", "oral pathology present",
                           "biopsy/treatment indicated", "Unerupted Teeth:", "total # of unerupted teeth: 0",
                           "unerupted third molars: 1"}));
}

TEST_F(ReportTest, HabitsShowStateWordingAndStrippedNotes)
{
    // A note alone makes a habit appear: its state is then printed as "(none)", followed by the
    // note with the blanks at its ends removed. A state outside the table without a note, like 5
    // below, prints nothing.
    setText(exam.exam.intramural[0].note, "  grinds "); // state 0 with a note
    exam.exam.intramural[3].state = 2;
    exam.exam.intramural[4].state = 5; // neither a state nor a note: not present
    exam.exam.extramural[7].state = 1;
    setText(exam.exam.extramural[7].note, "pen");
    setText(exam.exam.extramural[2].note, "   "); // a blank note is no note
    print();
    EXPECT_EQ(section(QStringLiteral("Habits")),
              (QStringList{"Intramural Clinical Manifestation:", "clench teeth: (none)", "[note: grinds]",
                           "mouth breather: manifested",
                           "Extramural Clinical Manifestation:", "other: potential", "[note: pen]"}));
    EXPECT_EQ(canvas.find(QStringLiteral("clench teeth: (none)"))->x, 130);
    // A note is indented 30 further than the habit it belongs to.
    EXPECT_EQ(canvas.find(QStringLiteral("[note: grinds]"))->x, 160);
}

TEST_F(ReportTest, TmdDiagnosisNeedsTreatmentAndSymptomsNeedText)
{
    struct Case
    {
        const char* diagnosis;
        const char* symptoms;
        QStringList expected;
    };
    // Diagnosis and symptoms are independent: "TP" shows only the diagnosis, "XX" only the
    // symptoms. "NP" with symptoms made of blanks and line breaks shows neither, so the section
    // falls back to "(none)".
    const Case cases[] = {
        {"TP", "", {"Diagnosis:", "treatable by a physician"}},
        {"NP", " \r\n ", kNone},
        {"XX", "jaw clicks", {"Symptoms:", "jaw clicks"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagnosis);
        setText(exam.exam.tmdDiagnosis, c.diagnosis);
        setText(exam.tmdSymptoms, c.symptoms);
        // Starts a new recording, so that section() reads this case's report and not an earlier
        // one.
        canvas = RecordingCanvas();
        print();
        EXPECT_EQ(section(QStringLiteral("TMD")), c.expected);
    }
    // The canvas still holds the report of the last case, the only one with this text.
    EXPECT_EQ(canvas.find(QStringLiteral("jaw clicks"))->x, 160);
}

TEST_F(ReportTest, CosmeticsMapsRecordRegionsToTheReportOrder)
{
    // Record order in a row: maxillary posterior, maxillary anterior, mandibular posterior, anterior.
    exam.exam.cosmetic[4 * 1 + 0] = kBoolTrue; // malalignment, maxillary posterior
    exam.exam.cosmetic[4 * 1 + 3] = kBoolTrue; // malalignment, mandibular anterior
    exam.exam.cosmetic[4 * 5 + 1] = kBoolTrue; // unacceptable restorations, maxillary anterior
    exam.exam.stains[0] = 3;                   // maxillary posterior
    exam.exam.stains[1] = 4;                   // out of the table: not present
    exam.exam.stains[3] = 1;                   // mandibular anterior
    // Unlike the TMD diagnosis, "NP" is printed here, as "not present", and the location follows
    // it even so.
    setText(exam.exam.softTissueAber, "NP");
    setText(exam.exam.softTissueAberLoc, " palate ");
    setText(exam.exam.skeletalAber, "TD");
    print();
    EXPECT_EQ(section(QStringLiteral("Cosmetics")),
              (QStringList{"Malalignment:", "maxillary/posterior", "mandibular/anterior",
                           "Unacceptable Restorations:", "maxillary/anterior",
                           "Stains / Discoloration:", "maxillary/posterior: high intensity",
                           "mandibular/anterior: low intensity", "Soft Tissue Aberration:", "not present",
                           "[loc: palate]", "Skeletal Aberration:", "treatable by a dentist"}));
    EXPECT_EQ(canvas.find(QStringLiteral("[loc: palate]"))->x, 160);
}

TEST_F(ReportTest, OcclusionPutsValuesAfterTheLabelMeasuredInItsBoldFont)
{
    struct Case
    {
        int16_t overbite;
        int16_t overjet;
        QStringList expected;
    };
    const Case cases[] = {
        {0, 3, {"Overjet:   ", "3 mm"}},
        {-2, 0, {"Overbite:   ", "-2 mm"}},
        {0, 0, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overbite);
        exam.exam.overbite = c.overbite;
        exam.exam.overjet = c.overjet;
        canvas = RecordingCanvas();
        print();
        EXPECT_EQ(section(QStringLiteral("Occlusion")), c.expected);
    }
    exam.exam.overbite = 0;
    exam.exam.overjet = 3;
    exam.exam.classification = 3;
    exam.exam.crossbite = 1;
    exam.exam.archLength = 3; // out of the table
    exam.exam.spacing = kBoolTrue;
    exam.exam.malFuncPro = 'G';
    exam.exam.malAestPat = 'P';
    canvas = RecordingCanvas();
    print();
    EXPECT_EQ(section(QStringLiteral("Occlusion")),
              (QStringList{"Classification:    ", "III", "Crossbite:   ", "anterior", "Spacing exists",
                           "Overjet:   ", "3 mm", "Perceived Level of Function:", "dentist's: good",
                           "Perceived Level of Aesthetics:", "patient's: poor"}));
    const RecordingCanvas::Text* label = canvas.find(QStringLiteral("Overjet:   "));
    const RecordingCanvas::Text* value = canvas.find(QStringLiteral("3 mm"));
    ASSERT_TRUE(label && value);
    EXPECT_EQ(label->font, kLabel);
    EXPECT_EQ(value->font, kRegular);
    // 11 bold characters of 60 units: the value starts where the label's trailing blanks end.
    EXPECT_EQ(value->x, 100 + 11 * 60);
    EXPECT_EQ(value->y, label->y);
    // Every label of the section keeps its value clear of it.
    for (const char* name : {"Classification:    ", "Crossbite:   "}) {
        SCOPED_TRACE(name);
        const RecordingCanvas::Text* l = canvas.find(QString::fromLatin1(name));
        ASSERT_NE(l, nullptr);
        const auto next = std::find_if(canvas.texts().begin(), canvas.texts().end(),
                                       [l](const auto& t) { return t.y == l->y && t.x > l->x; });
        ASSERT_NE(next, canvas.texts().end());
        EXPECT_EQ(next->x, l->x + static_cast<int>(l->text.size()) * 60);
    }
}

TEST_F(ReportTest, RestorativeListsCountsWithTheCariesAndThirdMolarNotes)
{
    StoredExam& e = exam.exam;    // fields of the packed record are set one by one, never by reference
    e.restorativeCounts[16] = 2;  // surfaces with caries
    // The caries counts come late in the array but first in the report. The two missing-teeth
    // groups before them hold four regions each, in the record's order: entry 4 is maxillary
    // posterior, 7 mandibular anterior and 9 maxillary anterior of the second group.
    e.restorativeCounts[19] = 1;  // recurring caries
    e.restorativeCounts[4] = 1;   // premature loss <= 1 year, maxillary posterior
    e.restorativeCounts[7] = 4;   // premature loss <= 1 year, mandibular anterior
    e.restorativeCounts[9] = 3;   // missing > 1 year, maxillary anterior
    e.restorativeCounts[24] = -1; // a negative count is not present
    print();
    const QStringList expected{"Caries:",
                               "surfaces with caries: 2",
                               "(incipient and deep virede/cemental caries",
                               " are not included)",
                               "teeth with recurring caries around restorations: 1",
                               "Premature Loss of Primary Teeth",
                               "(less than/equal 1 year):",
                               "maxillary/posterior: 1",
                               "mandibular/anterior: 4",
                               "Total Missing Teeth (greater than 1 year):",
                               "maxillary/anterior: 3",
                               "(missing teeth do not include third molars)"};
    EXPECT_EQ(section(QStringLiteral("Restorative Summary")), expected);
    // The second half of the caries remark is a line of its own at the remark's indent, and its
    // leading blank is part of the string drawn.
    EXPECT_EQ(canvas.find(QStringLiteral(" are not included)"))->x, 160);
    EXPECT_EQ(canvas.find(QStringLiteral("(less than/equal 1 year):"))->font, kLabel);
    const RecordingCanvas::Text* molars =
        canvas.find(QStringLiteral("(missing teeth do not include third molars)"));
    EXPECT_EQ(molars->x, 100);
    EXPECT_EQ(molars->font, kRegular);
}

TEST_F(ReportTest, PeriodontalUnknownStatusesAndCounts)
{
    struct Case
    {
        const char* name;
        int16_t plaqueStatus;
        int plaqueQuadrant; // -1 none
        int16_t pocketStatus;
        int16_t pockets;
        QStringList expected;
    };
    const Case cases[] = {
        {"pockets unknown, count 0", 2, -1, 0, 0, {"Pocket Depths >= 4mm:   ", "(unknown)"}},
        {"pockets unknown, count 4", 2, -1, 0, 4, {"Pocket Depths >= 4mm:   ", "4"}},
        {"pockets known, count 0", 2, -1, 1, 0, kNone},
        {"plaque unknown, one quadrant",
         0,
         1,
         2,
         0,
         {"Moderate to Heavy Plaque Present:", "upper left quadrant", "(unknown)"}},
        {"plaque present, no quadrant", 1, -1, 2, 0, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PerioSummary& p = exam.exam.perio;
        p = PerioSummary{};
        p.plaqueStatus = c.plaqueStatus;
        if (c.plaqueQuadrant >= 0)
            p.plaque[c.plaqueQuadrant] = kBoolTrue;
        p.pocketDepthStatus = c.pocketStatus;
        p.pocketDepth = c.pockets;
        canvas = RecordingCanvas();
        print();
        EXPECT_EQ(section(QStringLiteral("Periodontal Summary")), c.expected);
    }
    // The count sits right after the label, measured in the label's bold font.
    EXPECT_EQ(canvas.find(QStringLiteral("4")), nullptr);
    exam.exam.perio.pocketDepth = 4;
    exam.exam.perio.boneLoss[2] = 3;
    exam.exam.perio.mobility[3] = 2;
    exam.exam.perio.attachmentLoss = 1;
    canvas = RecordingCanvas();
    print();
    EXPECT_EQ(section(QStringLiteral("Periodontal Summary")),
              (QStringList{"Amount of Bone Loss:", "lower right quadrant: Severe",
                           "Total # of Teeth with Mobility:", "class IV: 2", "Pocket Depths >= 4mm:   ", "4",
                           "Other Problems:", "teeth with loss of attached gingiva: 1"}));
    const RecordingCanvas::Text* pockets = canvas.find(QStringLiteral("Pocket Depths >= 4mm:   "));
    ASSERT_NE(pockets, nullptr);
    EXPECT_EQ(canvas.find(QStringLiteral("4"))->x, 100 + 24 * 60);
    EXPECT_EQ(canvas.find(QStringLiteral("4"))->y, pockets->y);
}

// ---- Wrapped text --------------------------------------------------------------------------------

TEST_F(ReportTest, WrappedTextBreaksAtBlanksAndKeepsTheCharacterThatMadeAWordTooWide)
{
    // The column takes (4900 / 2 - 120) / 50 = 46 characters; the 47th makes a line too wide.
    const QString word(60, QLatin1Char('w'));
    // The 47th character, the b of the tenth "abcd", makes the line too wide, so it ends at the
    // last blank, the 45th character. That blank is dropped: 44 characters are printed and 15 go
    // to the next line, which keeps its trailing blank.
    const QString words = QString(QStringLiteral("abcd ")).repeated(12); // 60 characters
    printNotes(word + QStringLiteral("\r\n") + words);
    EXPECT_EQ(noteStrings(),
              (QStringList{QString(47, QLatin1Char('w')), QString(13, QLatin1Char('w')),
                           QString(QStringLiteral("abcd ")).repeated(8) + QStringLiteral("abcd"),
                           QString(QStringLiteral("abcd ")).repeated(3)}));
    for (const auto& line : noteLines())
        EXPECT_EQ(line.x, 160);
}

TEST_F(ReportTest, WrappedTextEndsLinesAtCrLfPairsAndSingleBreaks)
{
    // Only "\r\n" counts as one break. "\n\r" is two and leaves an empty line between "four" and
    // "five", while the pair at the very end adds no empty line.
    printNotes(QStringLiteral("one\r\n\r\ntwo\rthree\nfour\n\rfive\r\n"));
    EXPECT_EQ(noteStrings(), (QStringList{"one", "", "two", "three", "four", "", "five"}));
    // Every line, empty or not, advances by the regular line's height and gap.
    const auto lines = noteLines();
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].y - lines[i - 1].y, 104);
}

TEST_F(ReportTest, TabsAdvanceToMultiplesOfSixteenBlanksAndBreakBeforeThemselves)
{
    const QString forty(40, QLatin1Char('x'));
    // After "a" the tab fills 15 blanks, up to position 16. After forty characters it would reach
    // 48, past the 46 that fit, so the line ends before the tab, which then opens the next line
    // with 16 blanks. In the last line, 16 blanks and 31 letters make up the 47 characters at
    // which a long word is cut.
    printNotes(QStringLiteral("a\tb\r\n\tc\r\n") + forty + QStringLiteral("\tyy\r\n\t") +
               QString(60, QLatin1Char('z')));
    EXPECT_EQ(noteStrings(),
              (QStringList{QStringLiteral("a") + QString(15, QLatin1Char(' ')) + QStringLiteral("b"),
                           QString(16, QLatin1Char(' ')) + QStringLiteral("c"), forty,
                           QString(16, QLatin1Char(' ')) + QStringLiteral("yy"),
                           // A tab that opens a line is no break point: the line runs over.
                           QString(16, QLatin1Char(' ')) + QString(31, QLatin1Char('z')),
                           QString(29, QLatin1Char('z'))}));
}

// ---- Columns and pages ---------------------------------------------------------------------------

TEST_F(ReportTest, LongNotesFillTheSecondColumnThenNewPagesWithFootersAndHeaders)
{
    QString notes;
    for (int i = 1; i <= 150; ++i)
        notes += QStringLiteral("line %1\r\n").arg(i);
    printNotes(notes);

    const auto lines = noteLines();
    ASSERT_EQ(lines.size(), 150u);
    // The first page's column 1 ends at H - 200; column 2 starts at the column top.
    int firstInColumn2 = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].x == kSecondColumn + 60) {
            firstInColumn2 = static_cast<int>(i);
            break;
        }
    ASSERT_GT(firstInColumn2, 0);
    EXPECT_EQ(lines[firstInColumn2].page, 1);
    EXPECT_EQ(lines[firstInColumn2].y, kColumnTop);
    EXPECT_LT(lines[firstInColumn2 - 1].y + 104, 6400 + 104);
    // After column 2 of page 1 the text goes on right below page 2's header, in column 1.
    const auto page2 = std::find_if(lines.begin(), lines.end(), [](const auto& t) { return t.page == 2; });
    ASSERT_NE(page2, lines.end());
    EXPECT_EQ(page2->x, 160);
    EXPECT_EQ(page2->y, 391);
    const int pages = canvas.pages();
    EXPECT_EQ(lines.back().page, pages);
    EXPECT_GE(pages, 2);

    // Every page has its header, and every page names the patient and the exam date on the header's
    // second line; every page ends with "Page X of Y" centred at H - 100 and the time it was printed
    // ending at W - 100.
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        std::vector<RecordingCanvas::Text> onPage;
        for (const auto& t : canvas.texts())
            if (t.page == page)
                onPage.push_back(t);
        ASSERT_GE(onPage.size(), 4u);
        EXPECT_EQ(onPage[0].text, QStringLiteral("Clinical Record Summary Report"));
        EXPECT_EQ(onPage[0].y, 50);
        EXPECT_EQ(onPage[1].text, QStringLiteral("03/05/2004"));
        EXPECT_EQ(onPage[1].y, 202);
        EXPECT_EQ(onPage[3].text, QStringLiteral("Smith, John Q"));
        EXPECT_EQ(onPage[3].x, 100);
        EXPECT_EQ(onPage[3].y, 202);
        EXPECT_EQ(onPage[3].font, kName);

        ASSERT_GE(onPage.size(), 6u);
        const RecordingCanvas::Text& footer = onPage[onPage.size() - 2];
        const RecordingCanvas::Text& printed = onPage.back();
        const QString expected = QStringLiteral("Page %1 of %2").arg(page).arg(pages);
        EXPECT_EQ(footer.text, expected);
        EXPECT_EQ(footer.y, kFooterLine);
        EXPECT_EQ(footer.x, 2550 - static_cast<int>(expected.size()) * 50 / 2);
        EXPECT_EQ(footer.font, kRegular);
        EXPECT_EQ(printed.text, QStringLiteral("Printed 03/05/2004 14:07"));
        EXPECT_EQ(printed.y, kFooterLine);
        EXPECT_EQ(printed.x + 24 * 50, 5000);
        EXPECT_EQ(printed.font, kRegular);
    }
    // The font in use when the page broke comes back for the text after the break.
    EXPECT_EQ(page2->font, kRegular);
    EXPECT_EQ(canvas.lines().size(), static_cast<size_t>(pages));
}

TEST_F(ReportTest, ALongNameIsCutWithAnEllipsisBeforeTheDateWhichNeverMoves)
{
    // The longest names the patient file holds: 20 characters of last name, 15 of first name.
    const char* kLast = "Vanderhoeven-Ashcrof";
    const char* kFirst = "Maximilianus-Jo";
    ASSERT_EQ(std::strlen(kLast), 20u);
    ASSERT_EQ(std::strlen(kFirst), 15u);
    struct Case
    {
        const char* name;
        int width;        // page width
        int32_t examDate; // 0: no date, the provider is the limit
        QString expected;
    };
    const QString ellipsis(QChar(0x2026));
    const QString full = QStringLiteral("Vanderhoeven-Ashcrof, Maximilianus-Jo Q");
    // On the default page the date starts at 2130: the name (16-point bold, 96 a character) keeps
    // 2130 - 100 - 96 = 1934 units, 19 characters and the ellipsis. Without a date it runs up to the
    // provider "(DDS1)" at 4496: 4496 - 196 = 4300 units hold the whole name (39 characters, 3744).
    // On a page 9000 wide the date starts at 4080 and the whole name fits before it; on one 3000 wide
    // the date starts at 1080 and 8 characters are left.
    const Case cases[] = {
        {"letter page", 5100, 38051, QStringLiteral("Vanderhoeven-Ashcro") + ellipsis},
        {"no exam date", 5100, 0, full},
        {"wide page", 9000, 38051, full},
        {"narrow page", 3000, 38051, QStringLiteral("Vanderho") + ellipsis},
    };
    setText(exam.header.lastName, kLast);
    setText(exam.header.firstName, kFirst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exam.exam.examDate = c.examDate;
        canvas = RecordingCanvas(c.width);
        print();
        const RecordingCanvas::Text* name = nullptr;
        for (const auto& t : canvas.texts())
            if (t.font == kName)
                name = &t;
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text, c.expected);
        EXPECT_EQ(name->x, 100);
        const int nameEnd = name->x + static_cast<int>(name->text.size()) * 96;
        if (c.examDate != 0) {
            const RecordingCanvas::Text* date = canvas.find(QStringLiteral("03/05/2004"));
            ASSERT_NE(date, nullptr);
            EXPECT_EQ(date->x, c.width / 2 - 840 / 2) << "the date stays centred";
            EXPECT_LE(nameEnd + 96, date->x) << "a blank's width stays free before the date";
        }
        const RecordingCanvas::Text* provider = canvas.find(QStringLiteral("(DDS1)"));
        ASSERT_NE(provider, nullptr);
        EXPECT_LE(nameEnd, provider->x);
    }
}

TEST_F(ReportTest, APageTooSmallForAColumnStillPrintsEveryCharacterAndEnds)
{
    // Column width (100 / 2 - 120) is negative, and the page cannot even hold its header.
    canvas = RecordingCanvas(300, 400);
    setText(exam.clinicalNote, "ab c");
    print();
    EXPECT_TRUE(canvas.ended());
    EXPECT_GT(canvas.pages(), 1);
    // "a" and "b" each fill a line by themselves. The blank is a break point and is dropped, which
    // leaves an empty line before "c".
    EXPECT_EQ(noteStrings(), (QStringList{"a", "b", "", "c"}));
}

TEST_F(ReportTest, DemoExamFillsTwoPagesAndEndsWithItsNotes)
{
    const ExamRecord demo = DemoExamRecord();
    RecordingCanvas recorder;
    PrintExamSummary(demo, recorder, kPrinted);
    EXPECT_EQ(recorder.pages(), 2);
    ASSERT_GE(recorder.texts().size(), 2u);
    EXPECT_EQ(recorder.texts()[recorder.texts().size() - 2].text, QStringLiteral("Page 2 of 2"));
    EXPECT_NE(recorder.find(QStringLiteral("Clinical Notes")), nullptr);
}

// ---- Interrupted reports -------------------------------------------------------------------------

// Fails at one step of the job.
class FailingCanvas : public RecordingCanvas
{
public:
    // The steps named here are the points where the canvas contract lets a job raise EPrintError.
    enum Step { kBegin, kNewPage, kEnd };
    explicit FailingCanvas(Step step) : m_step(step) {}
    void beginJob() override
    {
        // The error comes before the base class is called, so the recording stays as if the step
        // had never happened: after a failure here no job is open, and after one in endJob the job
        // is not marked as ended. abortJob is inherited, so the recording still notes an abort.
        fail(kBegin);
        RecordingCanvas::beginJob();
    }
    void newPage() override
    {
        fail(kNewPage);
        RecordingCanvas::newPage();
    }
    void endJob() override
    {
        fail(kEnd);
        RecordingCanvas::endJob();
    }

private:
    void fail(Step step)
    {
        if (step == m_step)
            throw EPrintError(QStringLiteral("The printer is out of paper."));
    }
    Step m_step;
};

TEST_F(ReportTest, AnInterruptedReportAbandonsItsJobAndRestoresTheCursor)
{
    struct Case
    {
        FailingCanvas::Step step;
        bool abandoned; // a job that never began has nothing to abandon
    };
    QString notes;
    // Enough lines to need a second page. With a shorter note newPage would not be called, and the
    // kNewPage case would end in "no error".
    for (int i = 0; i < 150; ++i)
        notes += QStringLiteral("line\r\n");
    setText(exam.clinicalNote, notes.toStdString());
    for (const Case& c : {Case{FailingCanvas::kBegin, false}, Case{FailingCanvas::kNewPage, true},
                          Case{FailingCanvas::kEnd, true}}) {
        SCOPED_TRACE(c.step);
        FailingCanvas failing(c.step);
        try {
            PrintExamSummary(exam, failing);
            ADD_FAILURE() << "no error";
        } catch (const EPrintError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("The printer is out of paper."));
        }
        // When beginJob fails, abortJob either is not called or finds no open job, so nothing is
        // recorded as aborted. After the later failures the report must abandon the job before the
        // error reaches its caller.
        EXPECT_EQ(failing.aborted(), c.abandoned);
        EXPECT_FALSE(failing.ended());
        EXPECT_FALSE(platform::waitCursorShown());
    }
}

TEST_F(ReportTest, TheWaitCursorShowsWhileTheReportPrints)
{
    class CursorProbe : public RecordingCanvas
    {
    public:
        void beginJob() override
        {
            // Taken at the first call the report makes for the job, so the cursor has to change
            // before the job begins and not with the first text.
            shownAtBegin = platform::waitCursorShown();
            RecordingCanvas::beginJob();
        }
        bool shownAtBegin = false;
    } probe;
    PrintExamSummary(exam, probe);
    EXPECT_TRUE(probe.shownAtBegin);
    EXPECT_FALSE(platform::waitCursorShown());
}

} // namespace
