// HelpWindow: the module's help page shown in a window of the program, not in a web browser.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTextBrowser;

// A window that shows one local HTML page and the pages and anchors it links to. Links to anything
// that is not a local file are not followed (nothing outside the program is started). Not modal: the
// clinician can keep it open beside the form.
class HelpWindow : public QDialog
{
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* owner = nullptr);

    // Shows `page` (a local file). False, and the window unchanged, when the file cannot be read.
    bool showPage(const QString& page);

    QTextBrowser* HelpBrowser = nullptr;
    QPushButton* CloseBtn = nullptr;
};
