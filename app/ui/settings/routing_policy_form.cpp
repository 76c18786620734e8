#include "routing_policy_form.h"

#include <ui/text/shared_texts.h>

#include <app_state/vpn_state.h>
#include <model/format_failure.h>
#include <model/routing_policy.h>
#include <support/await_guard.h>
#include <support/detached.h>

namespace tavrin {

namespace {

// The lists as the user typed them, parsed strictly and stored with the
// preset in force (the selector's, not the dialog's business).
QCoro::Task<void> parseAndSave(QPointer<VpnState> state, QString domainText, QString ipText)
{
    const RoutingPolicy policy =
        RoutingPolicy::parse(domainText, ipText).withPreset(state->routing().routingPolicy().preset());
    co_await state->saveRoutingPolicy(policy);
}

// A rejected entry is named by its list and line; anything else is the
// storage's fault.
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FormatFailure &formatFailure) {
        return formatFailure.message;
    } catch (...) {
        return QStringLiteral("无法保存分流规则，请检查本机应用存储权限。");
    }
}

} // namespace

RoutingPolicyForm::RoutingPolicyForm(QObject *parent) : StatePresenter(parent)
{
    connect(this, &StatePresenter::stateReplaced, this, &RoutingPolicyForm::reload);
}

void RoutingPolicyForm::reload()
{
    if (m_saving)
        return;
    if (state()) {
        const RoutingPolicy &policy = state()->routing().routingPolicy();
        m_domainText = policy.domains().join(u'\n');
        m_ipText = policy.ips().join(u'\n');
    }
    m_error.clear();
    emit changed();
}

void RoutingPolicyForm::setDomainText(const QString &text)
{
    if (m_domainText == text)
        return;
    m_domainText = text;
    emit changed();
}

void RoutingPolicyForm::setIpText(const QString &text)
{
    if (m_ipText == text)
        return;
    m_ipText = text;
    emit changed();
}

bool RoutingPolicyForm::saving() const
{
    return m_saving || (state() && state()->routing().savingRoutingPolicy());
}

QString RoutingPolicyForm::saveLabel() const
{
    return m_saving ? QStringLiteral("正在保存") : QStringLiteral("保存");
}

QString RoutingPolicyForm::title()
{
    return QStringLiteral("分流白名单");
}
QString RoutingPolicyForm::note()
{
    return QStringLiteral("用于「仅自定义名单」。每行一条，下次连接生效。");
}
QString RoutingPolicyForm::domainLabel()
{
    return QStringLiteral("域名（含子域名）");
}
QString RoutingPolicyForm::domainHint()
{
    return QStringLiteral("例如 telegram.org");
}
QString RoutingPolicyForm::ipLabel()
{
    return QStringLiteral("目标 IP 或网段");
}
QString RoutingPolicyForm::ipHint()
{
    return QStringLiteral("例如 149.154.160.0/20");
}
QString RoutingPolicyForm::restoreLabel()
{
    return QStringLiteral("恢复默认");
}
QString RoutingPolicyForm::cancelLabel()
{
    return tavrin::cancelText();
}

void RoutingPolicyForm::restoreDefaults()
{
    m_domainText = defaultRoutingDomains().join(u'\n');
    m_ipText = defaultRoutingIps().join(u'\n');
    m_error.clear();
    emit changed();
}

void RoutingPolicyForm::save()
{
    if (!canSave())
        return;
    m_saving = true;
    m_error.clear();
    emit changed();
    // store() settles every failure itself.
    runDetached(store(), [](std::exception_ptr) {});
}

QCoro::Task<void> RoutingPolicyForm::store()
{
    const AwaitGuard guard(this, [] { return true; });
    const auto stored = co_await settle(parseAndSave(state(), m_domainText, m_ipText));
    if (!guard.alive())
        co_return;
    m_saving = false;
    if (stored.ok()) {
        emit saved();
        co_return;
    }
    m_error = failureText(stored.failure());
    emit changed();
}

} // namespace tavrin
