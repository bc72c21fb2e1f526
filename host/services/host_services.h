// The host functions behind the slots of the services table that belong to no other module, and the
// call that fills the table.
#pragma once

#include "services_table.h"

#include <cstddef>
#include <cstdint>

class QWidget;

// Fills every slot of the table. A slot whose part is not built into this program is null (slot 4
// without the clinical notes editor, slot 14 without the gathering).
void FillHostServices(HostServices& table);

// ---- The host functions behind the slots that belong to no other module ---------------------------
int32_t ReadPatientInfo(QWidget* window, int32_t patient, PatientHeader* out);
int32_t SelectProvider(QWidget* window, char* providerIdOut);
int32_t ReadProviderInfo(QWidget* window, const char* providerId, ProviderBlock* out);
int32_t EditClinicalNotes(QWidget* window, int32_t patient, int32_t date);

// The medical alert text of a 640-byte patient record: the names of the alerts whose bits are set (file
// 44, type 2), in bit order, joined by "; "; " +" ends the text where the next name would bring it to
// 190 characters; cut to 99 characters. Alerts without a definition are skipped. Always terminated in
// `out` (capacity bytes, at least 1).
void MedicalAlertText(const unsigned char* patientRecord, char* out, std::size_t capacity);
