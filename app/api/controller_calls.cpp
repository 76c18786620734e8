/*
 * Implements the session's calls on top of the request methods: each awaits an exchange and then
 * checks or decodes the answer. The reads go through _refreshRead and may be tried twice, while
 * the POST calls go through _request and are sent once. Apart from login, they need a valid
 * m_session, set by login or restoreSession; logout clears it together with the cached key and the
 * grant revisions.
 */
#include "controller_api.h"

#include <model/catalog.h>
#include <model/password_answer.h>
#include <model/subscription_link.h>
#include <model/texts/controller_texts.h>
#include <support/worker.h>

namespace tavrin {

QCoro::Task<void> ControllerApi::login(QString username, QString password, QString deviceId, QString deviceName)
{
    const auto self = shared_from_this();
    const Json body{{"username", username.toStdString()},
                    {"password", password.toStdString()},
                    {"device_id", deviceId.toStdString()},
                    {"device_name", deviceName.toStdString()}};
    // Sent without a session, which also makes a 401 read as a refused login instead of an expired
    // session.
    const Json answer = co_await _request("POST", QStringLiteral("/v1/auth/login"), false, body);
    Session session = Session::fromJson(answer);
    // Checked before storing, so a failed login leaves an earlier session as it was.
    if (!session.valid(m_clock.now()))
        throw ApiFailure(expiredSessionAnswerText());
    m_session = std::move(session);
}

QCoro::Task<void> ControllerApi::logout()
{
    const auto self = shared_from_this();
    // Comes first, so running grants are told to stop before the session they use is ended.
    cancelGrants();
    std::exception_ptr failure;
    // An absent or expired session has nothing to send; without this test logout would fail with a
    // local 401.
    if (m_session && m_session->valid(m_clock.now())) {
        try {
            co_await _request("POST", QStringLiteral("/v1/auth/logout"), true, Json::object());
        } catch (...) {
            // Held back until the local state is cleared, then rethrown for the caller.
            failure = std::current_exception();
        }
    }
    // The local session ends whatever the controller said.
    m_session.reset();
    m_verificationKey.reset();
    // Revisions seen in one session are not compared with those of the next.
    m_grantRevisions.clear();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<QList<NodeEntry>> ControllerApi::catalog()
{
    const auto self = shared_from_this();
    Json answer = co_await _refreshRead(QStringLiteral("/v1/catalog"));
    // A full catalog takes tens of milliseconds to decode, a visible stall on
    // every poll. The answer moves to the worker and is also freed there.
    QList<NodeEntry> nodes = co_await onWorker([answer = std::move(answer)] { return catalogFromJson(answer); });
    // close() may have come while the worker was decoding, when no client was left to close and
    // report it.
    if (m_closed)
        throw ApiFailure(brokenExchangeText());
    co_return nodes;
}

QCoro::Task<Usage> ControllerApi::usage()
{
    const auto self = shared_from_this();
    const Json answer = co_await _refreshRead(QStringLiteral("/v1/me/usage"));
    co_return Usage::fromJson(answer);
}

QCoro::Task<void> ControllerApi::changePassword(QString currentPassword, QString newPassword)
{
    const auto self = shared_from_this();
    const Json body{{"current_password", currentPassword.toStdString()}, {"new_password", newPassword.toStdString()}};
    const Json answer = co_await _request("POST", QStringLiteral("/v1/me/password"), true, body);
    requirePasswordChanged(answer);
}

QCoro::Task<QString> ControllerApi::subscriptionLink(SubscriptionFormat format)
{
    const auto self = shared_from_this();
    // The format is not sent; it only selects the link from the answer.
    const Json answer =
        co_await _request("POST", QStringLiteral("/v1/me/subscription"), true, Json{{"allow_unverified_client", true}});
    co_return subscriptionLinkFrom(answer, format);
}

} // namespace tavrin
