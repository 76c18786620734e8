/*
 * Holds what the user types and turns it into one sign-in request. usable() gates the remember
 * switch, the reveal toggle and the submit, while the two typing setters stay open. The first
 * submit that gets past this gate turns on m_checked, and from then on an edit of either field
 * runs validate() again.
 */
#include "login_form.h"

#include "login_texts.h"

#include <app_state/vpn_state.h>

#include <utility>

namespace tavrin {

void LoginForm::setAccount(const QString &account)
{
    if (account == m_account)
        return;
    m_account = account;
    // Once a submit has shown the messages, they follow the typing.
    if (m_checked)
        validate();
    emit changed();
}

void LoginForm::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    if (m_checked)
        validate();
    emit changed();
}

void LoginForm::setRemember(bool remember)
{
    if (remember == m_remember || !usable())
        return;
    m_remember = remember;
    emit changed();
}

bool LoginForm::usable() const
{
    return state() && state()->ready() && !state()->session().sessionBusy();
}

bool LoginForm::working() const
{
    return !usable();
}

QString LoginForm::buttonText() const
{
    // Readiness is tested first, so a state that is still starting shows the checking text even if
    // its session is busy.
    if (!state() || !state()->ready())
        return checkingLoginText();
    if (state()->session().sessionBusy())
        return signingInText();
    return signInText();
}

QStringList LoginForm::builtInNames() const
{
    QStringList names;
    if (!state())
        return names;
    for (const auto &node : state()->catalog().displayNodes())
        names.append(node.name);
    return names;
}

void LoginForm::toggleRevealed()
{
    if (!usable())
        return;
    m_revealed = !m_revealed;
    emit changed();
}

void LoginForm::submit()
{
    if (!usable())
        return;
    m_checked = true;
    if (!validate()) {
        emit changed();
        return;
    }
    // The password is taken out directly, not through setPassword(), so validate() does not run
    // and the emptied field gets no missing-password message. The local copy is what login()
    // receives.
    const QString password = std::exchange(m_password, QString());
    m_revealed = false;
    emit changed();
    // login() shows its own failures as the notice, and so does what still
    // escapes it.
    state()->startOperation(state()->login(m_account, password, m_remember));
}

bool LoginForm::validate()
{
    // Both errors are set before returning, so two empty fields show two messages. An account of
    // three spaces counts as missing; a password of three spaces passes.
    m_accountError = m_account.trimmed().isEmpty() ? accountMissingText() : QString();
    m_passwordError = m_password.isEmpty() ? passwordMissingText() : QString();
    return m_accountError.isEmpty() && m_passwordError.isEmpty();
}

QString LoginForm::heading()
{
    return loginHeadingText();
}

QString LoginForm::accountLabel()
{
    return accountLabelText();
}

QString LoginForm::rememberLabel()
{
    return rememberLoginText();
}

QString LoginForm::rememberHint()
{
    return rememberLoginHintText();
}

QString LoginForm::builtInTitle()
{
    return builtInCatalogTitleText();
}

QString LoginForm::builtInHint()
{
    return builtInCatalogHintText();
}

} // namespace tavrin
