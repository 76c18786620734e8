/*
 * Takes a password change from the typed input to its outcome. submit() runs objection() first and
 * sends nothing if that finds something; otherwise it sets m_saving, hides the texts and starts
 * change(), which waits for the client state's answer. m_saving keeps a second submit() and a
 * reset() out while the change is in flight. A failed change leaves its message in m_error.
 */
#include "password_change_form.h"

#include "settings_texts.h"
#include <ui/text/shared_texts.h>

#include <app_state/vpn_state.h>
#include <model/failures/api_failure.h>
#include <support/await_guard.h>
#include <support/detached.h>
#include <support/failure_as.h>

namespace tavrin {

namespace {

// What the controller accepts, counted in UTF-8 bytes.
constexpr qsizetype shortestPassword = 12;
constexpr qsizetype longestPassword = 256;

// The controller's word on a refused change; anything else is named by the
// dialog.
QString failureMessage(const std::exception_ptr &failure)
{
    const auto *api = failureAs<ApiFailure>(failure);
    return api ? api->message : passwordChangeFailedText();
}

} // namespace

QString PasswordChangeForm::saveLabel() const
{
    return m_saving ? savingPasswordText() : savePasswordText();
}

QString PasswordChangeForm::title()
{
    return changePasswordText();
}
QString PasswordChangeForm::currentLabel()
{
    return currentPasswordText();
}
QString PasswordChangeForm::nextLabel()
{
    return newPasswordText();
}
QString PasswordChangeForm::confirmationLabel()
{
    return confirmNewPasswordText();
}
QString PasswordChangeForm::note()
{
    return passwordChangeNoteText();
}
QString PasswordChangeForm::cancelLabel()
{
    return tavrin::cancelText();
}

QString PasswordChangeForm::objection(const QString &current, const QString &next, const QString &confirmation)
{
    if (current.isEmpty())
        return currentPasswordMissingText();
    // The limits apply to bytes, both ends included: six Chinese characters of three bytes each
    // make 18 and pass, while eleven ASCII letters make 11 and are refused.
    const qsizetype bytes = next.toUtf8().size();
    if (bytes < shortestPassword || bytes > longestPassword)
        return newPasswordLengthText();
    if (next == current)
        return newPasswordUnchangedText();
    if (confirmation != next)
        return newPasswordMismatchText();
    return {};
}

void PasswordChangeForm::reset()
{
    if (m_saving)
        return;
    m_error.clear();
    std::fill(std::begin(m_shown), std::end(m_shown), false);
    emit changed();
}

void PasswordChangeForm::toggleShown(Field field)
{
    // The order of Field is the index into m_shown, and the getters in the header read the fixed
    // places 0, 1 and 2, so they must change together.
    bool &shown = m_shown[int(field)];
    shown = !shown;
    emit changed();
}

void PasswordChangeForm::submit(const QString &current, const QString &next, const QString &confirmation)
{
    if (m_saving || !state())
        return;
    m_error = objection(current, next, confirmation);
    if (!m_error.isEmpty()) {
        emit changed();
        return;
    }
    m_saving = true;
    // The texts are hidden again before anything leaves the dialog.
    std::fill(std::begin(m_shown), std::end(m_shown), false);
    emit changed();
    // change() settles every failure itself.
    runDetached(change(current, next), [](std::exception_ptr) {});
}

// The texts are taken by value because the coroutine can outlive the submit() call whose
// references it was given; its frame keeps its own copies.
QCoro::Task<void> PasswordChangeForm::change(QString current, QString next)
{
    const AwaitGuard guard(this, [] { return true; });
    const auto changedPassword = co_await settle(state()->changePassword(std::move(current), std::move(next)));
    // The form may be destroyed during the wait, so no member is touched and no signal is sent
    // before this test.
    if (!guard.alive())
        co_return;
    if (changedPassword.ok()) {
        emit succeeded();
        co_return;
    }
    m_saving = false;
    m_error = failureMessage(changedPassword.failure());
    emit changed();
}

} // namespace tavrin
