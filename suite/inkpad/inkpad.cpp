// The module's one export: TabletSignatureDialog.
#include "inkpad.h"

#include "codec.h"
#include "modal.h"
#include "signature_dialog.h"

#include <cstring>

int32_t TabletSignatureDialog(QWidget* window, int32_t isSigned, uint32_t patient, const char* patientName,
                              int32_t day)
{
    const QString name = patientName ? platform::fromCp1252Field(patientName, 41) : QString();
    std::optional<QByteArray> existing;
    if (isSigned) {
        existing = inkpad::readSignatureNote(patient, day);
        if (!existing)
            existing = QByteArray(); // signed, but its note cannot be read: show what is known
    }
    inkpad::SignatureDialog dialog(window, patient, day, name, existing);
    const int result = platform::runModal(dialog);
    return !isSigned && result == QDialog::Accepted ? 1 : 0;
}
