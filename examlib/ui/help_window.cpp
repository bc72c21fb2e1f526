// The help window: a text browser over the installed help page and a Close button.
#include "help_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Clinical Record Help"));
    setModal(false);
    resize(620, 480);

    HelpBrowser = new QTextBrowser(this);
    HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    HelpBrowser->setAccessibleName(QStringLiteral("Help"));
    // Links are followed here when they lead to a local page or an anchor; any other address is left
    // alone.
    HelpBrowser->setOpenLinks(false);
    connect(HelpBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl target = HelpBrowser->source().resolved(link);
        if (target.isLocalFile())
            HelpBrowser->setSource(target);
    });

    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HelpBrowser, 1);
    layout->addLayout(buttons);
}

bool HelpWindow::showPage(const QString& page)
{
    const QFileInfo file(page);
    if (!file.isFile() || !file.isReadable())
        return false;
    HelpBrowser->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    return !HelpBrowser->document()->isEmpty();
}
