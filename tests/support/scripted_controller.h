#pragma once

#include "test_https_server.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tavrin::test {

// A controller that behaves like the real one on the loopback HTTPS fixture:
// accounts, issued and revoked tokens, catalog, usage, password and
// subscription. A test scripts any single answer with override().
class ScriptedController : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit ScriptedController(QObject *parent = nullptr);

    QString origin() const { return m_server.origin(); }
    TestHttpsServer &server() { return m_server; }

    // An account; `shownName` is the user name the controller answers with.
    void addAccount(const QString &username, const QString &password, const QString &shownName = {});
    // Expiry stamped on sessions issued from now on.
    void setSessionExpiry(const QDateTime &utc) { m_sessionExpiry = utc; }
    void revokeAllTokens() { m_revoked.unite(m_issued); }
    QString lastIssuedToken() const { return m_lastToken; }

    Json catalog = Json{{"items", Json::array()}};
    Json usage = Json{{"total_up_bytes", 0}, {"total_down_bytes", 0}, {"used_bytes", 0}, {"items", Json::array()}};
    QString subscriptionToken = QString(64, u'a');
    // Grants are signed with the test signer's key and expire at this time.
    QDateTime grantExpiry = QDateTime::currentDateTimeUtc().addSecs(3600);
    QHash<QString, Json> grantRevisions; // node id -> "revision" member
    // Reshapes each grant before it is signed: where the node is, its key,
    // the exit it promises.
    std::function<void(const QString &nodeId, Json &grant)> shapeGrant;

    // What the controller does with grant requests for a node.
    enum class GrantFault {
        unauthorised,   // 401: the session is no longer valid
        unknownNode,    // 404
        forbidden,      // 403: the account may not use the node
        held,           // the usual answer, held until released
        noExpectedExit, // a grant that promises no exit address
    };
    QHash<QString, GrantFault> grantFaults;
    // Sends the held grant answers of `nodeId`, or of every node when empty.
    void releaseGrants(const QString &nodeId = {});
    // Grant answers held and not yet released, now and at most so far.
    int grantsInFlight() const { return static_cast<int>(m_heldGrants.size()); }
    int mostGrantsInFlight() const { return m_mostHeldGrants; }

    // A catalog node; health figures are sent only where given.
    struct CatalogNode {
        CatalogNode(QString nodeId, bool connectable = true, bool testableDirect = false)
            : id(std::move(nodeId)), canConnect(connectable), canTestDirect(testableDirect)
        {
        }
        QString id;
        bool canConnect = true;
        bool canTestDirect = false;
        std::optional<double> latencyMs;
        std::optional<double> memoryUsagePercent;
        std::optional<qint64> activeAccounts;
    };
    // The catalog becomes `nodes`, their figures observed at `observedAt`.
    void setCatalog(const QList<CatalogNode> &nodes, const QDateTime &observedAt);

    // The next request to `path` gets this answer instead of the usual one.
    void override(const QByteArray &path, ScriptedResponse response);
    // Every request to `path` gets an answer from `handler`.
    void handle(const QByteArray &path, std::function<ScriptedResponse(const RecordedRequest &)> handler);

    // The account whose valid token `request` carries; empty without one. A
    // handler answers per account with it.
    QString accountOf(const RecordedRequest &request) const;

    int count(const QByteArray &path) const;
    QList<RecordedRequest> requestsTo(const QByteArray &path) const;
    Json lastBody(const QByteArray &path) const;

private:
    ScriptedResponse answer(const RecordedRequest &request);
    ScriptedResponse login(const RecordedRequest &request);
    bool authorised(const RecordedRequest &request) const;
    ScriptedResponse changePassword(const RecordedRequest &request);
    QString ownerOf(const RecordedRequest &request) const;
    ScriptedResponse grant(const RecordedRequest &request);

    TestHttpsServer m_server;
    struct Account {
        QString password;
        QString shownName;
    };
    QHash<QString, Account> m_accounts;
    QHash<QString, QString> m_tokenOwners;
    QHash<QString, QString> m_tokenDevices;
    QSet<QString> m_issued;
    QSet<QString> m_revoked;
    QString m_lastToken;
    QDateTime m_sessionExpiry;
    QHash<QByteArray, QList<ScriptedResponse>> m_overrides;
    QHash<QByteArray, std::function<ScriptedResponse(const RecordedRequest &)>> m_handlers;
    QList<std::pair<QString, std::function<void()>>> m_heldGrants;
    int m_mostHeldGrants = 0;
};

} // namespace tavrin::test
