// The demo exam of the report.
#include "demo_exam.h"

#include "exam_codes.h"

namespace {

// Builds a fixed sample exam record in memory. DemoExamRecord clears a record, lets three helpers
// write the header, the first four pages and the last four, then adds the notes and the filing
// date. The helpers set only chosen fields, so the rest keep their cleared values. The notes are
// one string joined from the pieces below: only the CR LF pairs end a line, and the blank at the
// end of a piece keeps two words apart.
constexpr const char* kNotes =
    "Patient presents for a recall exam. Reports occasional sensitivity to cold on the upper left "
    "side, mostly in the mornings, and some clicking of the jaw when chewing hard food.\r\n"
    "\r\n"
    "Findings:\r\n"
    "\tUL: recurrent caries at the distal margin of the amalgam on 14.\r\n"
    "\tLR: fractured lingual cusp on 30, restoration advised.\r\n"
    "\tPerio: generalised bleeding on probing, localised 5 mm pockets on the molars.\r\n"
    "\r\n"
    "Discussed oral hygiene at length: interdental brushes twice daily, a soft brush and a fluoride "
    "rinse at night. The patient smokes about ten cigarettes a day and was given information on the "
    "practice's cessation programme; she will think about it and tell us at the next visit.\r\n"
    "\r\n"
    "Plan:\r\n"
    "\t1.\tScaling and root planing, two visits, lower quadrants first.\r\n"
    "\t2.\tComposite on 14 DO after the perio visits.\r\n"
    "\t3.\tCrown on 30; impressions at the same visit as the build-up.\r\n"
    "\t4.\tNight guard to be discussed once the TMD symptoms have been followed for three months.\r\n"
    "\r\n"
    "Referred to Dr Okafor (oral medicine) for the white patch on the left lateral border of the "
    "tongue, which has been present for at least six weeks according to the patient; biopsy to be "
    "arranged there. Recall in three months, or earlier if the sensitivity gets worse. Radiographs: "
    "two bitewings and one periapical of 30 taken today, no further findings on them apart from "
    "those noted above. The patient agreed to the plan and the estimate was given to her in writing.";

// The patient, the provider and the exam's key.
void fillHeader(ExamRecord& r)
{
    PatientHeader& h = r.header;
    h.patientId = 1001;
    setText(h.firstName, "Helen");
    setText(h.middleInitial, "M");
    setText(h.lastName, "Carter");
    setText(h.medicalAlert, "Allergic to latex");
    setText(h.providerId, "DDS1");
    setText(r.provider.providerId, "DDS1");
    setText(r.provider.name, "Jones, Ann");

    // The exam repeats the patient and provider ids set above; change them together.
    StoredExam& e = r.exam;
    e.patientId = 1001;
    e.examDate = 38051;
    e.startDate = 38051;
    setText(e.providerId, "DDS1");
    e.examType = 1;
}

// The pages Pain, Oral Path, Habits and TMD.
void fillFirstPages(ExamRecord& r)
{
    StoredExam& e = r.exam;
    // Pain: dental pain in two regions, mucosal in one, myofacial in all four.
    e.pain[0] = EncodePain(3); // maxillary posterior dental, high acute
    e.pain[1] = EncodePain(1); // maxillary anterior dental, low acute
    e.pain[7] = EncodePain(2); // mandibular anterior mucosal, low chronic
    // For i from 8 to 11, i % 4 runs from 0 to 3, so the four regions take the pain codes 1 to 4
    // in turn.
    for (int i = 8; i < 12; ++i)
        e.pain[i] = EncodePain(1 + i % 4);

    // Entry 1 is not marked present but still gets a morbidity level. The levels run 1, 2, 3, 1,
    // and only entry 2 has a biopsy.
    for (int i = 0; i < 4; ++i) {
        e.oralPath[i].present = i != 1 ? kBoolTrue : 0;
        e.oralPath[i].biopsy = i == 2 ? kBoolTrue : 0;
        e.oralPath[i].morbidity = EncodeLevel(1 + i % 3);
    }
    e.opToothRelated = kBoolTrue;
    e.unerupted = 2;
    e.unerupted3M = 2;

    e.intramural[0].state = 2;
    setText(e.intramural[0].note, "at night");
    e.intramural[2].state = 1;
    // Entry 5 gets a note but no state; the note alone is enough for the report to list it.
    setText(e.intramural[5].note, "lip biting");
    // Set by hand to the largest state given above, here 2 out of 2 and 1.
    e.intramuralHighest = 2;
    e.extramural[0].state = 2;
    setText(e.extramural[0].note, "10 a day");
    e.extramural[6].state = 1;
    e.extramuralHighest = 2;

    setText(e.tmdDiagnosis, "TD");
    setText(r.tmdSymptoms, "Clicking of the left joint on opening.\r\nTenderness of the left masseter in "
                           "the mornings; no limitation of opening.");
}

// The pages Cosmetic, Occl., Restor. and Perio.
void fillLastPages(StoredExam& e)
{
    // Each row holds four regions, so row 1, region 2 is index 6. The parity test sets regions 1
    // and 3 in even rows, 0 and 2 in odd ones.
    for (int row = 0; row < 6; ++row)
        for (int region = 0; region < 4; ++region)
            e.cosmetic[row * 4 + region] = (row + region) % 2 ? kBoolTrue : 0;
    e.stains[0] = 1;
    e.stains[1] = 3;
    e.stains[3] = 2;
    setText(e.softTissueAber, "TP");
    setText(e.softTissueAberLoc, "left lateral tongue");
    setText(e.skeletalAber, "NP");
    setText(e.skeletalAberLoc, "mandible");

    e.classification = 2;
    e.crossbite = 2;
    e.archLength = 1;
    e.spacing = kBoolTrue;
    e.crowding = kBoolTrue;
    e.overbite = 4;
    e.overjet = -2;
    e.malFuncPat = EncodeLevel(2);
    e.malFuncPro = EncodeLevel(3);
    e.malAestPat = EncodeLevel(1);
    e.malAestPro = EncodeLevel(2);

    // The counts cycle through 1, 2, 3, so none is zero, which the report would leave out.
    for (int i = 0; i < 25; ++i)
        e.restorativeCounts[i] = static_cast<int16_t>(1 + i % 3);

    PerioSummary& p = e.perio;
    p.plaque[0] = kBoolTrue;
    p.plaque[3] = kBoolTrue;
    // With status 0 the report would add "(unknown)" after the quadrants.
    p.plaqueStatus = 1;
    // Bone loss runs 0, 1, 2, 3 over the quadrants and mobility 2, 1, 0, 0.
    for (int q = 0; q < 4; ++q) {
        p.boneLoss[q] = static_cast<int16_t>(q);
        p.mobility[q] = static_cast<int16_t>(q < 2 ? 2 - q : 0);
    }
    p.totalBleed = 12;
    p.pocketDepth = 6;
    p.attachmentLoss = 3;
    p.pocketDepthStatus = 1;
    p.perioDate = 38040;
}

} // namespace

ExamRecord DemoExamRecord()
{
    ExamRecord r;
    // Must come before the fills, since it would wipe what they wrote.
    ClearExamRecord(r);
    fillHeader(r);
    fillFirstPages(r);
    fillLastPages(r.exam);
    setText(r.clinicalNote, kNotes);
    // Copies the exam date, so fillHeader must have run.
    r.filedDate = r.exam.examDate;
    return r;
}
