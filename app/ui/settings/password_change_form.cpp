#include "password_change_form.h"

#include <ui/text/shared_texts.h>

#include <app_state/vpn_state.h>
#include <model/api_failure.h>
#include <support/await_guard.h>
#include <support/detached.h>

namespace tavrin {

namespace {

// What the controller accepts, counted in UTF-8 bytes.
constexpr qsizetype shortestPassword = 12;
constexpr qsizetype longestPassword = 256;

QString failureMessage(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &apiFailure) {
        return apiFailure.message;
    } catch (...) {
        return QStringLiteral("修改密码失败，请稍后重试");
    }
}

} // namespace

QString PasswordChangeForm::saveLabel() const
{
    return m_saving ? QStringLiteral("正在保存…") : QStringLiteral("保存密码");
}

QString PasswordChangeForm::title()
{
    return QStringLiteral("修改账号密码");
}
QString PasswordChangeForm::currentLabel()
{
    return QStringLiteral("当前密码");
}
QString PasswordChangeForm::nextLabel()
{
    return QStringLiteral("新密码");
}
QString PasswordChangeForm::confirmationLabel()
{
    return QStringLiteral("确认新密码");
}
QString PasswordChangeForm::note()
{
    return QStringLiteral("改密后，其他设备下次使用客户端时需要重新登录。");
}
QString PasswordChangeForm::cancelLabel()
{
    return tavrin::cancelText();
}

QString PasswordChangeForm::objection(const QString &current, const QString &next, const QString &confirmation)
{
    if (current.isEmpty())
        return QStringLiteral("请输入当前密码");
    const qsizetype bytes = next.toUtf8().size();
    if (bytes < shortestPassword || bytes > longestPassword)
        return QStringLiteral("新密码长度须为 12–256 个 UTF-8 字节");
    if (next == current)
        return QStringLiteral("新密码不能与当前密码相同");
    if (confirmation != next)
        return QStringLiteral("两次输入的新密码不一致");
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

QCoro::Task<void> PasswordChangeForm::change(QString current, QString next)
{
    const AwaitGuard guard(this, [] { return true; });
    const auto changedPassword = co_await settle(state()->changePassword(std::move(current), std::move(next)));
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
