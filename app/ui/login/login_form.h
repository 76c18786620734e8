#pragma once

#include <ui/shell/state_presenter.h>

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

class VpnState;

// The login screen's form: the account and password as typed, the choices
// beside them, what the form says about them, and the one action that signs
// in. The inputs are usable only once the client state is ready and while no
// session operation runs. A new form starts empty; nothing is kept between
// two appearances of the screen.
class LoginForm : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY changed)
    Q_PROPERTY(bool revealed READ revealed NOTIFY changed)
    Q_PROPERTY(QString accountError READ accountError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(bool usable READ usable NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QStringList builtInNames READ builtInNames NOTIFY changed)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString accountLabel READ accountLabel CONSTANT)
    Q_PROPERTY(QString rememberLabel READ rememberLabel CONSTANT)
    Q_PROPERTY(QString rememberHint READ rememberHint CONSTANT)
    Q_PROPERTY(QString builtInTitle READ builtInTitle CONSTANT)
    Q_PROPERTY(QString builtInHint READ builtInHint CONSTANT)
public:
    using StatePresenter::StatePresenter;

    const QString &account() const { return m_account; }
    void setAccount(const QString &account);
    const QString &password() const { return m_password; }
    void setPassword(const QString &password);
    bool remember() const { return m_remember; }
    // Changes only while usable.
    void setRemember(bool remember);
    bool revealed() const { return m_revealed; }

    // Empty while the field is valid or was not checked yet.
    const QString &accountError() const { return m_accountError; }
    const QString &passwordError() const { return m_passwordError; }

    bool usable() const;
    // Starting up or signing in: the button shows progress.
    bool working() const;
    // "正在检查登录状态" before the state is ready, "正在登录" while a session
    // operation runs, "登录" otherwise.
    QString buttonText() const;
    // The names of the nodes listed before signing in, in order.
    QStringList builtInNames() const;

    // Flips whether the password is shown; only while usable.
    Q_INVOKABLE void toggleRevealed();
    // Signs in with the form's account and password, when usable and both
    // are filled in: the password leaves the form at once and is hidden
    // again; the account stays as typed (the state trims it). The outcome
    // arrives through the state: the next screen, or its notice.
    Q_INVOKABLE void submit();

    static QString heading();
    static QString accountLabel();
    static QString rememberLabel();
    static QString rememberHint();
    static QString builtInTitle();
    static QString builtInHint();

private:
    bool validate();

    QString m_account;
    QString m_password;
    bool m_remember = false;
    bool m_revealed = false;
    QString m_accountError;
    QString m_passwordError;
    bool m_checked = false;
};

} // namespace tavrin
