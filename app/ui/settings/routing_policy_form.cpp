/*
 * Keeps the two edited list texts between opening and saving. Edits land in the fields at once;
 * save() sends them through store() to parseAndSave(), which builds one policy and hands it to the
 * client state. m_saving spans that trip and holds off both reload() and a second save. Success
 * ends in `saved`, failure in an error text with the entries kept.
 */
#include "routing_policy_form.h"

#include "settings_texts.h"
#include <ui/text/shared_texts.h>

#include <app_state/vpn_state.h>
#include <model/failures/format_failure.h>
#include <model/routing_policy.h>
#include <support/await_guard.h>
#include <support/detached.h>
#include <support/failure_as.h>

namespace tavrin {

namespace {

// The lists as the user typed them, parsed strictly and stored with the
// preset in force (the selector's, not the dialog's business).
QCoro::Task<void> parseAndSave(QPointer<VpnState> state, QString domainText, QString ipText)
{
    // parse() is given just the lists, so the preset is carried over from the policy in force. If
    // parsing throws, the co_await is not reached and nothing is stored.
    const RoutingPolicy policy =
        RoutingPolicy::parse(domainText, ipText).withPreset(state->routing().routingPolicy().preset());
    co_await state->saveRoutingPolicy(policy);
}

// A rejected entry is named by its list and line; anything else is the
// storage's fault.
QString saveFailureText(const std::exception_ptr &failure)
{
    const auto *rejected = failureAs<FormatFailure>(failure);
    return rejected ? rejected->message : routingSaveFailedText();
}

} // namespace

RoutingPolicyForm::RoutingPolicyForm(QObject *parent) : StatePresenter(parent)
{
    connect(this, &StatePresenter::stateReplaced, this, &RoutingPolicyForm::reload);
}

void RoutingPolicyForm::reload()
{
    // Tests m_saving, not saving(): a preset write elsewhere does not block the refill.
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
    // Another write of the policy disables the button but leaves its label alone.
    return m_saving ? savingText() : saveText();
}

QString RoutingPolicyForm::title()
{
    return routingListsText();
}
QString RoutingPolicyForm::note()
{
    return routingListsNoteText();
}
QString RoutingPolicyForm::domainLabel()
{
    return domainsLabelText();
}
QString RoutingPolicyForm::domainHint()
{
    return domainsHintText();
}
QString RoutingPolicyForm::ipLabel()
{
    return ipsLabelText();
}
QString RoutingPolicyForm::ipHint()
{
    return ipsHintText();
}
QString RoutingPolicyForm::restoreLabel()
{
    return restoreDefaultsText();
}
QString RoutingPolicyForm::cancelLabel()
{
    return tavrin::cancelText();
}

void RoutingPolicyForm::restoreDefaults()
{
    // Sets the fields directly rather than through the setters, so `changed` fires once, with both
    // lists in place.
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
    // settle() turns an exception into a value, and the guard is asked before any member is
    // touched, as the form may be gone by then.
    const auto stored = co_await settle(parseAndSave(state(), m_domainText, m_ipText));
    if (!guard.alive())
        co_return;
    // Cleared before either signal, so a handler that calls reload() is not turned back.
    m_saving = false;
    if (stored.ok()) {
        emit saved();
        co_return;
    }
    m_error = saveFailureText(stored.failure());
    emit changed();
}

} // namespace tavrin
