#include "settings_actions.h"

#include <ui/theme/theme_palette.h>

#include <app_state/vpn_state.h>
#include <model/routing_policy.h>

#include <QClipboard>
#include <QGuiApplication>

namespace tavrin {

namespace {

constexpr Milliseconds messageDuration{4000};

SubscriptionFormat formatOf(SettingsActions::Link link)
{
    return link == SettingsActions::Link::Shadowrocket ? SubscriptionFormat::shadowrocket : SubscriptionFormat::singBox;
}

QString copiedText(SettingsActions::Link link)
{
    return link == SettingsActions::Link::Shadowrocket ? QStringLiteral("Shadowrocket 订阅链接已复制")
                                                       : QStringLiteral("sing-box 订阅链接已复制");
}

} // namespace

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
    if (state()->routing().routingPolicyUnreadable())
        return QStringLiteral("本机规则无法读取，请重新保存。");
    const RoutingPolicy &policy = state()->routing().routingPolicy();
    return QStringLiteral("%1 个域名 · %2 个 IP 或网段").arg(policy.domains().size()).arg(policy.ips().size());
}

bool SettingsActions::clearProxyEnabled() const
{
    return state() && !state()->connecting() && state()->connection().phase() != ConnectionPhase::connected;
}

bool SettingsActions::logoutEnabled() const
{
    return state() && !state()->session().sessionBusy();
}

QStringList SettingsActions::themeLabels()
{
    return {ThemePalette::modeLabel(ThemePalette::Mode::system), ThemePalette::modeLabel(ThemePalette::Mode::light),
            ThemePalette::modeLabel(ThemePalette::Mode::dark)};
}

QVariantMap SettingsActions::labels()
{
    return {
        {QStringLiteral("heading"), QStringLiteral("连接和账号")},
        {QStringLiteral("accountCaption"), QStringLiteral("当前账号")},
        {QStringLiteral("changePassword"), QStringLiteral("修改账号密码")},
        {QStringLiteral("copyShadowrocket"), QStringLiteral("复制 Shadowrocket 订阅")},
        {QStringLiteral("copySingBox"), QStringLiteral("复制 sing-box 订阅")},
        {QStringLiteral("subscriptionCaption"), QStringLiteral("在对应客户端导入。链接包含访问凭据，请妥善保管。")},
        {QStringLiteral("mode"), QStringLiteral("网络模式")},
        {QStringLiteral("preset"), QStringLiteral("路由模式")},
        {QStringLiteral("presetCaption"), QStringLiteral("下次连接生效")},
        {QStringLiteral("routingLists"), QStringLiteral("分流白名单")},
        {QStringLiteral("clearProxy"), QStringLiteral("清除本客户端代理")},
        {QStringLiteral("clear"), QStringLiteral("清除")},
        {QStringLiteral("appearance"), QStringLiteral("外观")},
        {QStringLiteral("privacy"), QStringLiteral("连接数据与隐私")},
        {QStringLiteral("privacyText"),
         QStringLiteral("默认不记录访问内容。出口验证向 HTTPS 探测服务发送一条小请求；登录和配置由管理端处理。")},
        {QStringLiteral("logout"), QStringLiteral("退出登录")},
    };
}

void SettingsActions::confirmPasswordChange()
{
    showMessage(QStringLiteral("密码已修改"));
}

void SettingsActions::copySubscription(Link link)
{
    if (subscriptionsEnabled())
        state()->startOperation(copy(link));
}

QCoro::Task<void> SettingsActions::copy(Link link)
{
    const QPointer<SettingsActions> self(this);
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
    m_messageTimer = m_clock.singleShot(messageDuration, [this] {
        m_message.clear();
        emit changed();
    });
    emit changed();
}

} // namespace tavrin
