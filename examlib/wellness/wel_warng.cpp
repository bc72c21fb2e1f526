// The consideration warning shown when a calculation is asked for with pages not considered.
#include "wel_warng.h"

#include "plr.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

TCalcWarning::TCalcWarning(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("CalcWarning"));
    setWindowTitle(QStringLiteral("Warning"));
    setFixedSize(192, 265);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 176, 216);

    Label1 = new QLabel(QStringLiteral("The following Issues have NOT been considered.  All Issues must be "
                                       "considered before the Wellness Index can be calculated:"),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setGeometry(16, 14, 160, 70);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    QFont listFont = ListBox1->font();
    listFont.setPixelSize(13); // 10 points at 96 dots per inch
    listFont.setBold(true);
    ListBox1->setFont(listFont);
    ListBox1->setGeometry(16, 88, 160, 128);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setGeometry(58, 232, 75, 25);
    // Enter presses the default button; Esc rejects the dialog: either way it closes.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TCalcWarning::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the screen, whoever owns the window.
    PLR_SetupDialog(this, nullptr, 0);
}
