// The exam form's print commands: the summary report (printer, preview or PDF file) and the printer setup.
#include "cl_exam.h"

#include "cl_report.h"
#include "exam_errors.h"
#include "messagebox.h"
#include "modal.h"
#include "painter_canvas.h"
#include "plr.h"
#include "ui.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

constexpr int32_t kPrintRight = 51;

// The text of an error raised while printing, as the default handling of a command shows it.
QString errorText(const std::exception& error)
{
    if (const auto* print = dynamic_cast<const EPrintError*>(&error))
        return print->message();
    if (const auto* exam = dynamic_cast<const ExamException*>(&error))
        return exam->message();
    return QString::fromLocal8Bit(error.what());
}

// The printer setup: which printer (or a PDF file), the paper and the orientation. It only collects
// the choice; apply() puts it on the printer once the dialog is accepted, so the choice takes effect
// however the dialog was ended.
class PrinterSetupDialog : public QDialog
{
public:
    PrinterSetupDialog(const QPrinter& printer, QWidget* parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Printer Setup"));
        m_printers = new QComboBox(this);
        m_printers->setObjectName(QStringLiteral("printerCombo"));
        for (const QString& name : QPrinterInfo::availablePrinterNames())
            m_printers->addItem(name, name);
        m_printers->addItem(QStringLiteral("Print to File (PDF)"), QString());
        const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
        m_printers->setCurrentIndex(toFile ? m_printers->count() - 1
                                           : std::max(0, m_printers->findData(printer.printerName())));

        m_paper = new QComboBox(this);
        m_paper->setObjectName(QStringLiteral("paperCombo"));
        const QPageSize current = printer.pageLayout().pageSize();
        for (QPageSize::PageSizeId id : {QPageSize::Letter, QPageSize::Legal, QPageSize::A4, QPageSize::A5})
            m_paper->addItem(QPageSize::name(id), static_cast<int>(id));
        if (m_paper->findData(static_cast<int>(current.id())) < 0)
            m_paper->addItem(current.name(), static_cast<int>(current.id()));
        m_paper->setCurrentIndex(m_paper->findData(static_cast<int>(current.id())));

        m_portrait = new QRadioButton(QStringLiteral("P&ortrait"), this);
        m_portrait->setObjectName(QStringLiteral("portrait"));
        m_landscape = new QRadioButton(QStringLiteral("&Landscape"), this);
        m_landscape->setObjectName(QStringLiteral("landscape"));
        (printer.pageLayout().orientation() == QPageLayout::Landscape ? m_landscape : m_portrait)
            ->setChecked(true);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        auto* orientation = new QVBoxLayout;
        orientation->addWidget(m_portrait);
        orientation->addWidget(m_landscape);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("&Printer:"), m_printers);
        form->addRow(QStringLiteral("Paper &size:"), m_paper);
        form->addRow(QStringLiteral("Orientation:"), orientation);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
    }

    void apply(QPrinter& printer) const
    {
        const QString name = m_printers->currentData().toString();
        if (name.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
        } else {
            printer.setOutputFormat(QPrinter::NativeFormat);
            printer.setPrinterName(name);
        }
        printer.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(m_paper->currentData().toInt())));
        printer.setPageOrientation(m_landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer.setResolution(kReportResolution);
    }

private:
    QComboBox* m_printers;
    QComboBox* m_paper;
    QRadioButton* m_portrait;
    QRadioButton* m_landscape;
};

} // namespace

void TClExamForm::connectPrintCommands()
{
    connect(ui.PrintExamRecMItem, &QAction::triggered, this, [this] { PrintExamRecMItemClick(); });
    connect(ui.SetupPrinterMItem, &QAction::triggered, this, [this] { SetupPrinterMItemClick(); });
}

void TClExamForm::PrintExamRecMItemClick()
{
    // The right check and the page check show their own messages.
    if (PLR_PasswordCheck(this, kPrintRight, 0) <= 0)
        return;
    const int page = ui.ExamTabbedNotebook->currentIndex();
    if (!ValidatePage(page))
        return;
    try {
        {
            platform::WaitCursor wait;
            GatherPage(m_exam, page);
            GatherPage(m_exam, kPageHeader);
        }

        QPrinter& printer = reportPrinter();
        QPrintDialog dialog(&printer, this);
        // The report prints every page of its own layout, once per copy the printer makes.
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        // The preview takes the dialog's choices (printer, file, paper) as printing would.
        bool preview = false;
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            QPushButton* previewButton =
                buttons->addButton(QStringLiteral("Pre&view..."), QDialogButtonBox::ActionRole);
            previewButton->setObjectName(QStringLiteral("previewButton"));
            connect(previewButton, &QPushButton::clicked, &dialog, [&dialog, &preview] {
                preview = true;
                dialog.accept();
            });
        }
        if (platform::runModal(dialog) != QDialog::Accepted)
            return;
        // Choosing another printer in the dialog brings that printer's own resolution.
        printer.setResolution(kReportResolution);
        if (preview)
            showPrintPreview(printer);
        else
            printReport(printer);
    } catch (const std::exception& error) {
        platform::errorBox(this, errorText(error));
    }
}

void TClExamForm::SetupPrinterMItemClick()
{
    QPrinter& printer = reportPrinter();
    PrinterSetupDialog dialog(printer, this);
    if (platform::runModal(dialog) == QDialog::Accepted)
        dialog.apply(printer);
}

QPrinter& TClExamForm::reportPrinter()
{
    if (!m_reportPrinter) {
        m_reportPrinter = std::make_shared<QPrinter>(QPrinter::HighResolution);
        m_reportPrinter->setResolution(kReportResolution);
        m_reportPrinter->setDocName(QStringLiteral("Clinical Record Summary Report"));
    }
    return *m_reportPrinter;
}

void TClExamForm::printReport(QPrinter& printer)
{
    try {
        PainterCanvas canvas(printer);
        PrintExamSummary(m_exam, canvas);
    } catch (const std::exception& error) {
        platform::errorBox(this, errorText(error));
    }
}

void TClExamForm::showPrintPreview(QPrinter& printer)
{
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("Clinical Record Summary Report"));
    // Asked for the preview's pages and again when the user prints from the preview.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* target) { printReport(*target); });
    platform::runModal(preview);
}
