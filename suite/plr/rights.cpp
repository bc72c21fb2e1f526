// User rights: the current user's rights, and the password dialog through which another user
// authorises an action the current user may not do.
#include "plr.h"
#include "users.h"

#include "modal.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <mutex>

namespace plr {
namespace {

constexpr int kMaxAttempts = 3;
// Dialog result for "refused after too many attempts"; Accepted is granted, Rejected cancelled.
constexpr int kRefused = 2;

// The user who last authorised in this process; empty when the logged-in user is the current user.
struct OverrideUser
{
    std::mutex mutex;
    QString id;
};

OverrideUser& overrideUser()
{
    static OverrideUser o;
    return o;
}

QString currentUserId()
{
    OverrideUser& o = overrideUser();
    {
        std::lock_guard lock(o.mutex);
        if (!o.id.isEmpty())
            return o.id;
    }
    return loggedInUserId();
}

void setOverrideUser(const QString& id)
{
    OverrideUser& o = overrideUser();
    std::lock_guard lock(o.mutex);
    o.id = id;
}

QString rightDescription(int32_t right)
{
    const char* name = nullptr;
    switch (right) {
    case 58:
        name = "Clinical exam module";
        break;
    case 49:
        name = "Clinical notes";
        break;
    case 51:
        name = "Print clinical records";
        break;
    default:
        return QStringLiteral("right %1").arg(right);
    }
    return QStringLiteral("the right \u201c%1\u201d (%2)").arg(QLatin1String(name)).arg(right);
}

// Asks for the id and password of a user who holds the right. Accepted when one was given (see
// grantedUser()); ends with kRefused after kMaxAttempts failures; Rejected when cancelled.
class RightDialog : public QDialog
{
public:
    RightDialog(QWidget* parent, int32_t right) : QDialog(parent), m_right(right)
    {
        setWindowTitle(QStringLiteral("Authorisation"));
        m_message = new QLabel(this);
        m_message->setObjectName(QStringLiteral("message"));
        m_message->setWordWrap(true);
        m_message->setText(QStringLiteral("This needs %1, which the current user does not hold.\n"
                                          "Enter the id and password of a user who holds it.")
                               .arg(rightDescription(right)));
        m_userId = new QLineEdit(this);
        m_userId->setObjectName(QStringLiteral("userId"));
        m_userId->setMaxLength(8);
        m_password = new QLineEdit(this);
        m_password->setObjectName(QStringLiteral("password"));
        m_password->setEchoMode(QLineEdit::Password);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->setObjectName(QStringLiteral("buttons"));
        m_buttons = buttons;

        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("User id:"), m_userId);
        form->addRow(QStringLiteral("Password:"), m_password);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_message);
        layout->addLayout(form);
        layout->addWidget(buttons);

        connect(buttons, &QDialogButtonBox::accepted, this, &RightDialog::attempt);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    QString grantedUser() const { return m_granted; }

private:
    void attempt()
    {
        if (m_checking)
            return;
        const QString id = m_userId->text().trimmed();
        QByteArray password = m_password->text().toUtf8();
        UserStore store;
        store.load();
        const auto user = store.find(id);
        // Counted, slowed down after failures in a row and recorded in the audit trail like every password
        // check; the wait runs in an event loop with the inputs off, so the window stays alive.
        m_checking = true;
        setInputsEnabled(false);
        const PasswordAttempt checked =
            attemptPassword(id, password, user, [this, id](qint64 ms, int failures) {
                m_message->setText(
                    QStringLiteral("%1 failed attempts for %2 in a row: the password is checked in "
                                   "%3 s.")
                        .arg(failures)
                        .arg(id.toUpper())
                        .arg((ms + 999) / 1000));
                waitForPasswordAttempt(ms, true);
            });
        setInputsEnabled(true);
        m_checking = false;
        password.fill('\0');
        m_password->clear();
        if (!checked.auditProblem.isEmpty())
            qWarning("the failed password attempt is not in the audit trail: %s",
                     qPrintable(checked.auditProblem));
        if (!isVisible())
            return; // closed meanwhile
        const bool authenticated = checked.matches;

        if (authenticated && user->holds(m_right)) {
            m_granted = user->id;
            accept();
            return;
        }
        if (++m_failures >= kMaxAttempts) {
            done(kRefused);
            return;
        }
        const QString why =
            authenticated
                ? QStringLiteral("User %1 does not hold %2.").arg(user->id, rightDescription(m_right))
            : !checked.problem.isEmpty()
                ? QStringLiteral("The password cannot be checked: %1").arg(checked.problem)
                : QStringLiteral("The user id or password is wrong.");
        m_message->setText(QStringLiteral("%1\nAttempts left: %2.").arg(why).arg(kMaxAttempts - m_failures));
        m_userId->clear();
        m_userId->setFocus();
    }

    void setInputsEnabled(bool enabled)
    {
        m_userId->setEnabled(enabled);
        m_password->setEnabled(enabled);
        m_buttons->setEnabled(enabled);
    }

    int32_t m_right;
    int m_failures = 0;
    bool m_checking = false;
    QDialogButtonBox* m_buttons = nullptr;
    QString m_granted;
    QLabel* m_message;
    QLineEdit* m_userId;
    QLineEdit* m_password;
};

int32_t checkRight(QWidget* window, int32_t right)
{
    UserStore store;
    store.load();
    // An unknown or unset current user holds no rights.
    if (const auto user = store.find(currentUserId()); user && user->holds(right))
        return 1;

    RightDialog dialog(window, right);
    const int result = platform::runModal(dialog);
    // Only a checked password grants; a dialog accepted any other way counts as cancelled.
    if (result == QDialog::Accepted && !dialog.grantedUser().isEmpty()) {
        setOverrideUser(dialog.grantedUser());
        return 1;
    }
    return result == kRefused ? 0 : -1;
}

} // namespace

QString overrideUserId()
{
    OverrideUser& o = overrideUser();
    std::lock_guard lock(o.mutex);
    return o.id;
}

} // namespace plr

int32_t PLR_CheckUserRight(QWidget* window, int32_t right, int32_t /*reserved*/)
{
    return plr::checkRight(window, right);
}

int32_t PLR_PasswordCheck(QWidget* window, int32_t right, int32_t /*reserved*/)
{
    return plr::checkRight(window, right);
}

void PLR_SetOverrideToLoggedIn()
{
    plr::setOverrideUser(QString());
}
