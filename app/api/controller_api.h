#pragma once

#include "grant_cancellation.h"
#include <model/failures/api_failure.h>
#include <model/proxy_profile.h>

#include <model/node_entry.h>
#include <model/session.h>
#include <model/subscription_format.h>
#include <model/usage.h>
#include <support/clock.h>
#include <support/http_client.h>

#include <QCoroTask>
#include <QHash>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace tavrin {

using Json = nlohmann::ordered_json;

// The client's only way to the controller. One exists per signed-in session;
// it owns the session token and every connection it opened, and close() tears
// all of them down at once. Held by shared pointer: every call keeps its
// ControllerApi alive until it has finished.
class ControllerApi : public std::enable_shared_from_this<ControllerApi> {
public:
    static std::shared_ptr<ControllerApi> create(Clock &clock, const QString &origin, const QString &verificationKey);

    const QUrl &endpoint() const { return m_endpoint; }
    // Scheme, host and port of the endpoint: what a remembered login is bound to.
    QString origin() const;
    const QString &verificationKeyText() const { return m_verificationKeyText; }
    const std::optional<Session> &session() const { return m_session; }
    bool closed() const { return m_closed; }

    // One exchange under the 18-second limit. `client` is the caller's when
    // given (left open), else a client of its own that is closed afterwards.
    QCoro::Task<Json> _request(QByteArray method, QString path, bool auth = true,
                               std::optional<Json> body = std::nullopt, HttpClient *client = nullptr);
    // A GET that tries once more after a transient failure, both attempts
    // within 20 seconds.
    QCoro::Task<Json> _refreshRead(QString path);
    void close();

    // The calls of a session. Each fails with ApiFailure or FormatFailure.
    QCoro::Task<void> login(QString username, QString password, QString deviceId, QString deviceName);
    QCoro::Task<void> logout();
    QCoro::Task<QList<NodeEntry>> catalog();
    QCoro::Task<Usage> usage();
    QCoro::Task<void> changePassword(QString currentPassword, QString newPassword);
    QCoro::Task<QString> subscriptionLink(SubscriptionFormat format);

    // A verified connection grant for one node, within 40 seconds, riding out
    // the node's credential installation and one transport failure.
    QCoro::Task<ProxyProfile> grant(QString nodeId, QString deviceId, bool allowAlternatePath,
                                    std::shared_ptr<GrantCancellation> cancellation);
    QByteArray _loadVerificationKey();

    // A remembered session is taken back without asking the controller.
    void restoreSession(Session session) { m_session = std::move(session); }

    // A new client that never uses a proxy, with the controller's 9-second
    // connection and 12-second idle limits.
    std::unique_ptr<HttpClient> _directClient() const;
    static QUrl _parseEndpoint(const QString &origin);

protected:
    ControllerApi(Clock &clock, QUrl endpoint, QString verificationKeyText);

    Clock &clock() const { return m_clock; }

private:
    struct GrantRun;
    QCoro::Task<ProxyProfile> grantLoop(std::shared_ptr<GrantRun> run, QString nodeId, QString deviceId,
                                        bool allowAlternatePath);
    void cancelGrants();

    QCoro::Task<Json> _requestResponse(QByteArray method, QString path, bool auth, std::optional<Json> body,
                                       HttpClient *client);

    Clock &m_clock;
    QUrl m_endpoint;
    QString m_verificationKeyText;
    std::optional<Session> m_session;
    std::set<HttpClient *> m_readClients;
    std::set<HttpClient *> m_requestClients;
    bool m_closed = false;
    std::optional<QByteArray> m_verificationKey;
    std::map<quint64, std::function<void()>> m_grantCancellers;
    quint64 m_nextGrant = 0;
    QHash<QString, qint64> m_grantRevisions;
};

} // namespace tavrin
