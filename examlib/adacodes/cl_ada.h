// TADAForm: the setup dialog of the sixteen condition codes ("Pellara Conditions & ADA Codes"), the
// procedure codes through which the host's gathering recognises each condition.
#pragma once

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

// One condition: its setting key in section "CLINICALRECORD", the dialog's label, the edit's name and
// the default code.
struct AdaCondition
{
    const char* key;
    const char* label;
    const char* editName;
    const char* defaultCode;
};
constexpr int kAdaConditionCount = 16;
extern const std::array<AdaCondition, kAdaConditionCount> kAdaConditions;

// Created for one use and shown modally by its caller (platform::runModal). It opens with the stored
// codes (the defaults for keys not stored). OK stores every edit's text unchanged (empty and lower-case
// texts included) and closes with Accepted; Cancel, Esc or closing the window store nothing. Defaults
// puts the default codes into the edits without storing them. Nothing is validated; the settings
// routines of the host library report nothing.
class TADAForm : public QDialog
{
    Q_OBJECT

public:
    explicit TADAForm(QWidget* owner = nullptr);

    void FormCreate();
    void DefaultsBtnClick();
    void OKBtnClick();

    // The edits in the order of kAdaConditions.
    const std::array<QLineEdit*, kAdaConditionCount>& edits() const { return m_edits; }

    QLabel* Label17 = nullptr;
    QPushButton* DefaultsBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::array<QLineEdit*, kAdaConditionCount> m_edits{};
};
