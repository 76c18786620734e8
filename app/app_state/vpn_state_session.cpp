// Getting and losing a controller session: login, silent restore of a
// remembered login, and the one procedure that ends a session.
#include "vpn_state.h"

#include <api/grant_verification.h>
#include <storage/device_identity.h>
#include <support/race.h>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

// The longest that ending a session waits for the controller to confirm the revocation.
constexpr auto revokeLimit = 4s;

} // namespace

// Makes a new client at each call. The caller has to close it unless _acceptLogin takes it over as
// `api`.
std::shared_ptr<ControllerApi> VpnState::_controller()
{
    // A build without a usable grant key could never verify a connection;
    // refuse to sign in at all rather than fail later at every connect.
    try {
        loadVerificationKey(m_dependencies.verificationKey);
    } catch (const ApiFailure &) {
        throw ApiFailure(QStringLiteral("内置配置签名公钥无效，请联系管理员"));
    }
    return ControllerApi::create(m_clock, m_dependencies.controllerOrigin, m_dependencies.verificationKey);
}

QCoro::Task<void> VpnState::login(QString userName, QString password, bool remember)
{
    // sessionBusy works as the lock between login and _endSession: whichever starts second returns
    // without doing anything.
    if (sessionBusy || !ready)
        co_return;
    if (!deviceId) {
        notice = QStringLiteral("设备标识未建立，无法登录");
        _notify();
        co_return;
    }
    // The object may be destroyed during a wait, so `self` is tested after each one before a
    // member is touched.
    QPointer<VpnState> self(this);
    sessionBusy = true;
    notice.reset();
    _notify();

    std::shared_ptr<ControllerApi> client;
    try {
        client = _controller();
        const QString deviceName = co_await localDeviceName();
        if (!self)
            co_return;
        // Just the user name is trimmed; spaces in a password may be meant.
        co_await client->login(userName.trimmed(), password, *deviceId, deviceName);
        if (!self)
            co_return;
        // If the state was disposed during the wait, the session is not adopted and the client is
        // closed at the end.
        if (!disposed) {
            const bool stored = co_await rememberOrForget(client, remember);
            if (!self)
                co_return;
            if (!disposed) {
                // `stored` also means that an old login was deleted successfully, hence the
                // combination: with remember false and a working deletion it is true, yet the
                // session is not a remembered one.
                _acceptLogin(client, remember && stored);
                // Cleared before the refresh, so a slow catalog does not keep the session busy.
                sessionBusy = false;
                _notify();
                co_await refresh();
                if (!self)
                    co_return;
                // Shown only if the refresh kept this session and left no notice of its own, which
                // would matter more.
                if (!stored && api == client && !notice)
                    notice = remember ? QStringLiteral("本机无法保存登录状态，下次打开需重新登录。")
                                      : QStringLiteral("无法清除以前保存的登录状态，请检查本机应用存储权限。");
            }
        }
    } catch (...) {
        if (self)
            notice = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    // Reached with a client that was never adopted, or one whose session ended during the refresh.
    if (client && client != api)
        client->close();
    sessionBusy = false;
    _notify();
}

// Stores the new session, or deletes an older remembered one; true when that
// worked.
QCoro::Task<bool> VpnState::rememberOrForget(std::shared_ptr<ControllerApi> client, bool remember)
{
    if (!remember) {
        const auto failed = co_await _clearRemembered();
        co_return !failed.has_value();
    }
    // A failed save does not fail the login; login turns the false into a notice. The client must
    // already be logged in, since its session is dereferenced here.
    try {
        co_await m_rememberedSessions.save(client->origin(), *deviceId, *client->session());
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Replaces the current session. `adopted` must already carry a session, because its user name is
// read from it.
void VpnState::_acceptLogin(std::shared_ptr<ControllerApi> adopted, bool remembered)
{
    if (api)
        api->close();
    api = std::move(adopted);
    // Fetches of the old session finish unseen; the staleness guard drops them.
    catalogRequest = {};
    usageRequest = {};
    sessionRemembered = remembered;
    username = api->session()->username;
    // The filter, favourites and recent nodes of the previous login must not show up under the
    // next account.
    filter = CatalogFilter::all;
    favorites.clear();
    recentNodeIds.clear();
}

// Returns the text to show when the deletion failed and nothing when it worked, so callers can
// carry on with the clean-up either way.
QCoro::Task<std::optional<QString>> VpnState::_clearRemembered()
{
    try {
        co_await m_rememberedSessions.clear();
        co_return std::nullopt;
    } catch (...) {
        co_return QStringLiteral("无法清除本机保存的登录状态，请检查应用存储权限");
    }
}

QCoro::Task<void> VpnState::_restoreLogin()
{
    QPointer<VpnState> self(this);
    std::shared_ptr<ControllerApi> client;
    // Kept for after the try block, because C++ does not allow co_await inside a catch handler and
    // the clean-up below has to wait.
    std::exception_ptr failure;
    try {
        client = _controller();
        const auto remembered = co_await m_rememberedSessions.read(client->origin(), deviceId.value_or(QString()));
        if (!self)
            co_return;
        if (remembered && !disposed) {
            // Must come before _acceptLogin, which reads the user name from the client's session.
            client->restoreSession(*remembered);
            _acceptLogin(client, true);
            co_await _restoreCatalogSnapshot(client, *remembered);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Only a session that is known to be invalid is deleted from the disk; after a network
        // failure it stays for the next start.
        if (_invalidSession(failure))
            co_await _clearRemembered();
        else
            notice = QStringLiteral("暂时无法恢复登录，请检查网络后重启应用，或重新登录。");
    }
    if (self && client && client != api)
        client->close();
}

QCoro::Task<void> VpnState::logout()
{
    co_await _endSession(true, std::nullopt);
}

// Erases the local traces first and then asks the controller to revoke the token, so an
// unreachable controller cannot keep the login or the snapshot on this machine. The client is
// closed after the revocation, which still needs it.
QCoro::Task<void> VpnState::_endSession(bool revoke, std::optional<QString> endNotice)
{
    if (sessionBusy)
        co_return;
    QPointer<VpnState> self(this);
    sessionBusy = true;
    catalogPollTimer.release();
    _notify();

    const std::shared_ptr<ControllerApi> old = api;
    // Cleared ahead of the waits, since _saveCatalogSnapshot writes nothing for a session that is
    // not remembered.
    sessionRemembered = false;
    std::optional<QString> message = co_await _clearRemembered();
    if (!self)
        co_return;
    co_await dropSnapshot();
    if (!self)
        co_return;

    if (revoke && old) {
        bool confirmed = true;
        try {
            co_await withTimeout(m_clock, revokeLimit, old->logout(), [] {
                return std::make_exception_ptr(TransientTransportFailure(QStringLiteral("管理端请求超时，请稍后重试")));
            });
        } catch (const ApiFailure &failure) {
            // So a 401 counts as revoked, while a 503 leaves the revocation unconfirmed.
            confirmed = failure.status == 401; // the controller no longer knows the token
        } catch (...) {
            confirmed = false;
        }
        if (!self)
            co_return;
        // A failure to delete the stored login is the more important news and is not overwritten.
        if (!confirmed && !message)
            message = QStringLiteral("服务端令牌撤销未确认");
    }

    if (old)
        old->close();
    resetSessionData();
    sessionBusy = false;
    notice = message ? message : endNotice;
    _notify();
}

// Drops what belonged to the session. The device identity is left, as the next login needs it.
void VpnState::resetSessionData()
{
    api.reset();
    catalogRequest = {};
    usageRequest = {};
    username.clear();
    nodes = {};
    measurementFailures.clear();
    usage.reset();
    catalogUpdatedAt.reset();
    catalogFromSnapshot = false;
    catalogError.reset();
    usageError.reset();
    refreshing = false;
    activeNode.reset();
    // Tunnel mode does not outlast the session; the mode chosen before it comes back.
    if (mode == ConnectionMode::tunnel)
        mode = modeBeforeTunnel;
}

} // namespace tavrin
