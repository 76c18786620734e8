#include "scripted_controller.h"

#include "test_signer.h"

#include <QRandomGenerator>

namespace tavrin::test {

namespace {

using Json = ScriptedController::Json;

ScriptedResponse jsonAnswer(int status, const Json &body)
{
    return ScriptedResponse::json(status, QByteArray::fromStdString(body.dump()));
}

// Parsing runs with exceptions off, so a malformed body becomes a discarded value. textMember()
// sees that it isn't an object and yields an empty string, so a broken login body ends as a 401
// instead of throwing.
Json bodyOf(const RecordedRequest &request)
{
    return Json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
}

QString textMember(const Json &object, const char *key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return QString::fromStdString(object[key].get<std::string>());
}

QString randomToken()
{
    QString token;
    // Each round adds 64 random bits as 16 zero-padded hex digits, so the token is always 64
    // characters long; the value 255 gives fourteen zeros and then ff.
    for (int i = 0; i < 4; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
    return token;
}

} // namespace

ScriptedController::ScriptedController(QObject *parent)
    : QObject(parent), m_server(TestHttpsServer::Tls::on, this),
      m_sessionExpiry(QDateTime::currentDateTimeUtc().addDays(30))
{
    // The server is a child, so that it follows this controller to another thread.
    m_server.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

void ScriptedController::addAccount(const QString &username, const QString &password, const QString &shownName)
{
    m_accounts.insert(username, Account{password, shownName.isEmpty() ? username : shownName});
}

void ScriptedController::override(const QByteArray &path, ScriptedResponse response)
{
    // Answers queue up per path and each serves one request: after two calls for the same path,
    // the third request falls through to the handler or the built-in route.
    m_overrides[path].append(std::move(response));
}

void ScriptedController::handle(const QByteArray &path,
                                std::function<ScriptedResponse(const RecordedRequest &)> handler)
{
    m_handlers.insert(path, std::move(handler));
}

int ScriptedController::count(const QByteArray &path) const
{
    return static_cast<int>(requestsTo(path).size());
}

QList<RecordedRequest> ScriptedController::requestsTo(const QByteArray &path) const
{
    QList<RecordedRequest> matching;
    for (const auto &request : m_server.requests())
        if (request.path == path)
            matching.append(request);
    return matching;
}

Json ScriptedController::lastBody(const QByteArray &path) const
{
    const auto matching = requestsTo(path);
    return matching.isEmpty() ? Json() : bodyOf(matching.last());
}

bool ScriptedController::authorised(const RecordedRequest &request) const
{
    const QString token = ownerOf(request);
    return !token.isEmpty() && !m_revoked.contains(token);
}

// Returns the token itself, not the account, and only if login() issued it. Revoked tokens still
// pass here, so authorised() checks for those separately.
QString ScriptedController::ownerOf(const RecordedRequest &request) const
{
    const QByteArray header = request.headers.value("authorization");
    if (!header.startsWith("Bearer "))
        return {};
    const QString token = QString::fromLatin1(header.mid(7));
    return m_issued.contains(token) ? token : QString();
}

QString ScriptedController::accountOf(const RecordedRequest &request) const
{
    return authorised(request) ? m_tokenOwners.value(ownerOf(request)) : QString();
}

ScriptedResponse ScriptedController::login(const RecordedRequest &request)
{
    const Json body = bodyOf(request);
    const auto account = m_accounts.constFind(textMember(body, "username"));
    if (account == m_accounts.cend() || account->password != textMember(body, "password")
        || textMember(body, "device_id").isEmpty())
        return jsonAnswer(401, Json{{"error", "invalid credentials"}});
    m_lastToken = randomToken();
    m_issued.insert(m_lastToken);
    m_tokenOwners.insert(m_lastToken, account.key());
    m_tokenDevices.insert(m_lastToken, textMember(body, "device_id"));
    return jsonAnswer(200,
                      Json{{"token", m_lastToken.toStdString()},
                           {"username", account->shownName.toStdString()},
                           {"expires_at", m_sessionExpiry.toString(Qt::ISODateWithMs).toStdString()}});
}

ScriptedResponse ScriptedController::changePassword(const RecordedRequest &request)
{
    const Json body = bodyOf(request);
    // answer() has already checked the token, so the owner lookup finds an existing account and
    // operator[] doesn't create one. The reference lets the new password land in the stored entry;
    // tokens issued earlier stay valid.
    Account &account = m_accounts[m_tokenOwners.value(ownerOf(request))];
    if (account.password != textMember(body, "current_password"))
        return jsonAnswer(403, Json::object());
    const QString next = textMember(body, "new_password");
    if (next.isEmpty() || next == account.password)
        return jsonAnswer(400, Json::object());
    account.password = next;
    return jsonAnswer(200, Json{{"ok", true}});
}

ScriptedResponse ScriptedController::grant(const RecordedRequest &request)
{
    const QString nodeId = textMember(bodyOf(request), "node_id");
    const auto fault = grantFaults.constFind(nodeId);
    if (fault != grantFaults.cend() && *fault == GrantFault::unauthorised)
        return jsonAnswer(401, Json{{"error", "unauthorised"}});
    if (fault != grantFaults.cend() && *fault == GrantFault::unknownNode)
        return jsonAnswer(404, Json{{"error", "node not found"}});
    if (fault != grantFaults.cend() && *fault == GrantFault::forbidden)
        return jsonAnswer(403, Json{{"error", "node not authorised"}});
    // The steps from here to signing have a fixed order: shapeGrant sees the preset revision and
    // may replace it, and noExpectedExit removes its member last, even if shapeGrant set it.
    // Signing follows them all, so it works on the final object.
    Json object = grantObject(nodeId, m_tokenDevices.value(ownerOf(request)), grantExpiry);
    if (grantRevisions.contains(nodeId))
        object["revision"] = grantRevisions.value(nodeId);
    if (shapeGrant)
        shapeGrant(nodeId, object);
    if (fault != grantFaults.cend() && *fault == GrantFault::noExpectedExit)
        object.erase("expected_egress_ip");
    ScriptedResponse response = jsonAnswer(200, signedGrantResponse(object));
    if (fault != grantFaults.cend() && *fault == GrantFault::held) {
        // The answer is already built and signed; only its sending waits. The peak is updated
        // after the append, so it counts this grant too.
        response.hold = [this, nodeId](std::function<void()> send) {
            m_heldGrants.append({nodeId, std::move(send)});
            m_mostHeldGrants = std::max(m_mostHeldGrants, grantsInFlight());
        };
    }
    return response;
}

void ScriptedController::releaseGrants(const QString &nodeId)
{
    // Emptying the member before the loop means a grant that becomes held during send() goes into
    // the fresh list and doesn't disturb the iteration. With a, b, a held, releasing a sends two
    // answers and puts b back.
    const auto held = std::exchange(m_heldGrants, {});
    for (const auto &[node, send] : held) {
        if (nodeId.isEmpty() || node == nodeId)
            send();
        else
            m_heldGrants.append({node, send});
    }
}

void ScriptedController::setCatalog(const QList<CatalogNode> &nodes, const QDateTime &observedAt)
{
    const std::string observed = observedAt.toString(Qt::ISODateWithMs).toStdString();
    auto items = Json::array();
    for (const CatalogNode &node : nodes) {
        Json item{{"id", node.id.toStdString()},
                  {"name", node.id.toStdString()},
                  {"country", "US"},
                  {"can_connect", node.canConnect},
                  {"can_test_direct", node.canTestDirect}};
        // Each figure goes in together with its time of observation or not at all. The test is for
        // presence, so a given value of 0 is still sent.
        if (node.latencyMs) {
            item["latency_ms"] = *node.latencyMs;
            item["last_checked"] = observed;
        }
        if (node.memoryUsagePercent) {
            item["memory_usage_percent"] = *node.memoryUsagePercent;
            item["memory_usage_observed_at"] = observed;
        }
        if (node.activeAccounts) {
            item["recent_score_active_accounts"] = *node.activeAccounts;
            item["recent_score_active_accounts_observed_at"] = observed;
        }
        items.push_back(std::move(item));
    }
    catalog = Json{{"items", items}};
}

ScriptedResponse ScriptedController::answer(const RecordedRequest &request)
{
    // Used-up queues stay in the hash as empty lists, hence the isEmpty() test. Overrides and
    // handlers run before the token check, so they also answer requests without a valid token.
    if (auto scripted = m_overrides.find(request.path); scripted != m_overrides.end() && !scripted->isEmpty())
        return scripted->takeFirst();
    if (const auto handler = m_handlers.constFind(request.path); handler != m_handlers.cend())
        return (*handler)(request);

    if (request.path == "/v1/auth/login")
        return login(request);
    // Login is routed before this check because its caller has no token yet. An unknown path gets
    // 401 without a valid token and 404 with one.
    if (!authorised(request))
        return jsonAnswer(401, Json{{"error", "unauthorised"}});
    if (request.path == "/v1/auth/logout") {
        m_revoked.insert(ownerOf(request));
        return jsonAnswer(200, Json::object());
    }
    if (request.path == "/v1/catalog")
        return jsonAnswer(200, catalog);
    if (request.path == "/v1/me/usage")
        return jsonAnswer(200, usage);
    if (request.path == "/v1/me/password")
        return changePassword(request);
    if (request.path == "/v1/connect/grants")
        return grant(request);
    if (request.path == "/v1/me/subscription") {
        const std::string url = "https://sub.example.com/sub/" + subscriptionToken.toStdString();
        return jsonAnswer(200, Json{{"url", url}, {"sing_box_url", url + "?format=sing-box"}});
    }
    return jsonAnswer(404, Json::object());
}

} // namespace tavrin::test
