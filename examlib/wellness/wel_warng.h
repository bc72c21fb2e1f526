// TCalcWarning: the dialog that lists the exam pages not yet considered before an index calculation.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

// A fixed-size dialog captioned "Warning", centred on the screen, with the explanation, the list of
// page names (filled by the caller) and one OK button that is both the default and the cancel button.
class TCalcWarning : public QDialog
{
    Q_OBJECT

public:
    explicit TCalcWarning(QWidget* owner = nullptr);

    QFrame* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
