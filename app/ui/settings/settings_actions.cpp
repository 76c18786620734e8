/*
 * Derives what the settings page shows from the client state and starts its operations there. The
 * getters read state() afresh on each call and give an empty or false value without one. The
 * actions repeat the matching enabled check before passing work to startOperation(), so a stale
 * button press does nothing. Copying a link and changing the password also end in showMessage(),
 * which sets the text and arms the timer that clears it.
 */
#include "settings_actions.h"

#include "settings_texts.h"
#include <ui/theme/theme_palette.h>

#include <app_state/vpn_state.h>
#include <model/routing_policy.h>

#include <QClipboard>
#include <QGuiApplication>

namespace tavrin {

namespace {

constexpr Milliseconds messageDuration{4000};

// A Link value added later would fall into the sing-box branch here and in copiedText(), so extend
// both.
SubscriptionFormat formatOf(SettingsActions::Link link)
{
    return link == SettingsActions::Link::Shadowrocket ? SubscriptionFormat::shadowrocket : SubscriptionFormat::singBox;
}

QString copiedText(SettingsActions::Link link)
{
    return link == SettingsActions::Link::Shadowrocket ? shadowrocketCopiedText() : singBoxCopiedText();
}

} // namespace

// The clock is kept by reference and must outlive this object.
SettingsActions::SettingsActions(QObject *parent, Clock &clock) : StatePresenter(parent), m_clock(clock)
{
}

QString SettingsActions::username() const
{
    return state() ? state()->session().username() : QString();
}

bool SettingsActions::subscriptionsEnabled() const
{
    return state() && !state()->session().sessionBusy() && !state()->session().copyingSubscription();
}

bool SettingsActions::copyingShadowrocket() const
{
    return state() && state()->session().copyingSubscription() == SubscriptionFormat::shadowrocket;
}

bool SettingsActions::copyingSingBox() const
{
    return state() && state()->session().copyingSubscription() == SubscriptionFormat::singBox;
}

QString SettingsActions::routingListSummary() const
{
    if (!state())
        return {};
    // Asked before the counts, which would otherwise be shown as if the stored lists had been
    // read.
    if (state()->routing().routingPolicyUnreadable())
        return routingListsUnreadableText();
    const RoutingPolicy &policy = state()->routing().routingPolicy();
    // With 12 domains and 3 addresses this reads "12 个域名 · 3 个 IP 或网段".
    return routingListSummaryText(policy.domains().size(), policy.ips().size());
}

bool SettingsActions::clearProxyEnabled() const
{
    // Refused while connecting and while connected, so the clean-up cannot be started from here
    // under a live connection. A busy session does not block it.
    return state() && !state()->connecting() && state()->connection().phase() != ConnectionPhase::connected;
}

bool SettingsActions::logoutEnabled() const
{
    // Unlike the subscription tiles, logout stays available while a link is being fetched.
    return state() && !state()->session().sessionBusy();
}

QStringList SettingsActions::themeLabels()
{
    return {ThemePalette::modeLabel(ThemePalette::Mode::system), ThemePalette::modeLabel(ThemePalette::Mode::light),
            ThemePalette::modeLabel(ThemePalette::Mode::dark)};
}

// QML looks these keys up by name: a renamed key still compiles here but reads as undefined in the
// page.
QVariantMap SettingsActions::labels()
{
    return {
        {QStringLiteral("heading"), settingsHeadingText()},
        {QStringLiteral("accountCaption"), currentAccountText()},
        {QStringLiteral("changePassword"), changePasswordText()},
        {QStringLiteral("copyShadowrocket"), copyShadowrocketText()},
        {QStringLiteral("copySingBox"), copySingBoxText()},
        {QStringLiteral("subscriptionCaption"), subscriptionCaptionText()},
        {QStringLiteral("mode"), networkModeText()},
        {QStringLiteral("preset"), routingModeText()},
        {QStringLiteral("presetCaption"), nextConnectionText()},
        {QStringLiteral("routingLists"), routingListsText()},
        {QStringLiteral("clearProxy"), clearProxyText()},
        {QStringLiteral("clear"), clearText()},
        {QStringLiteral("appearance"), appearanceText()},
        {QStringLiteral("privacy"), privacyHeadingText()},
        {QStringLiteral("privacyText"), privacyNoteText()},
        {QStringLiteral("logout"), logoutText()},
    };
}

void SettingsActions::confirmPasswordChange()
{
    showMessage(passwordChangedText());
}

void SettingsActions::copySubscription(Link link)
{
    if (subscriptionsEnabled())
        state()->startOperation(copy(link));
}

QCoro::Task<void> SettingsActions::copy(Link link)
{
    // The operation is handed to the client state and may outlast this object, so `self` is
    // checked after the co_await before the message is set.
    const QPointer<SettingsActions> self(this);
    // Captures nothing and takes the text by value, so the coroutine does not depend on this
    // object.
    const auto toClipboard = [](QString text) -> QCoro::Task<void> {
        QGuiApplication::clipboard()->setText(text);
        co_return;
    };
    const bool copied = co_await state()->copySubscriptionLink(toClipboard, formatOf(link));
    if (copied && self)
        self->showMessage(copiedText(link));
}

void SettingsActions::clearProxy()
{
    if (clearProxyEnabled())
        state()->startOperation(state()->recoverSystemProxy());
}

void SettingsActions::logout()
{
    if (logoutEnabled())
        state()->startOperation(state()->logout());
}

void SettingsActions::showMessage(const QString &text)
{
    m_message = text;
    // The callback uses `this`, so the timer's Subscription is held as a member and replaced with
    // each new message.
    m_messageTimer = m_clock.singleShot(messageDuration, [this] {
        m_message.clear();
        emit changed();
    });
    emit changed();
}

} // namespace tavrin
