/*
 * Signs a client in against a scripted controller and checks what login, refresh and polling leave
 * behind: the nodes, the usage, each part's error, the combined notice and the session itself.
 * Each test gets a new controller offering two nodes, while the temporary directory holding the
 * snapshot is shared by the whole class. The failure tests sign in first and replace answers
 * afterwards, so that the login's own fetch succeeds and there is an earlier list to keep or
 * clear. Polls and time limits follow the client's virtual clock, which moves only when a test
 * advances it.
 */
#include <signed_in_client.h>
#include <test_ca.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Builds one catalog item in the controller's JSON form. Country and can_connect are the same for
// both nodes, so tests tell them apart by id.
Json node(const char *id, const char *name)
{
    return Json{{"id", id}, {"name", name}, {"country", "JP"}, {"can_connect", true}};
}

// Keeps the order of the list, so comparing the result also checks that the client shows the
// controller's order.
QStringList idsOf(const QList<NodeEntry> &nodes)
{
    QStringList ids;
    for (const auto &entry : nodes)
        ids << entry.id;
    return ids;
}

} // namespace

class VpnStateCatalogTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Replaced before each test. Clients refer to the controller, so a client must be gone before
    // the next init(); being local to its test ensures that.
    std::unique_ptr<ScriptedController> m_controller;

private slots:
    // Qt Test calls this once, ahead of the first init(), so the trust is in place before a client
    // sends its first request.
    void initTestCase() { trustTestCertificateAuthority(); }

    // Qt Test calls this before each test function, so request counts, replaced answers and
    // revoked tokens do not carry over.
    void init()
    {
        m_controller = freshController(m_root);
        m_controller->catalog = Json{{"items", Json::array({node("n1", "东京"), node("n2", "大阪")})}};
    }

    void loginFetchesCatalogAndUsage()
    {
        SignedInClient client(*m_controller);
        // signIn() returns with the first refresh finished, so the checks below need no waiting
        // and refreshing() is already false.
        client.signIn();
        QCOMPARE(idsOf(client.state->catalog().nodes()), QStringList({"n1", "n2"}));
        QVERIFY(client.state->catalog().catalogUpdatedAt());
        QVERIFY(client.state->catalog().usage());
        QVERIFY(!client.state->notice());
        QVERIFY(!client.state->catalog().refreshing());
    }

    void refreshDuringAPollJoinsTheRunningFetch()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        // Counted after the login, which has already fetched the catalog once.
        const int before = m_controller->count("/v1/catalog");
        auto slow = ScriptedResponse::json(200, QByteArray::fromStdString(m_controller->catalog.dump()));
        // Holds the answer back so that the refresh begins while the poll's request is still open.
        // An immediate answer could end the poll first, and then there would be nothing to join.
        slow.headDelay = 300ms;
        m_controller->override("/v1/catalog", slow);

        auto poll = client.state->_pollCatalog();
        auto refresh = client.state->refresh();
        // Both tasks are run to their end before the client leaves scope. The refresh needs the
        // poll's fetch, so the one catalog request has to serve both.
        runTask(std::move(refresh));
        runTask(std::move(poll));
        QCOMPARE(m_controller->count("/v1/catalog"), before + 1);
        QVERIFY(!client.state->notice());
    }

    // Steps both requests through their whole limit: 15 s for the first attempt, a 300 ms pause,
    // then 4.7 s of the second attempt, 20 s together. Each part is tried twice, so the server
    // sees four more requests.
    void bothPartsTimingOutComposeOneNotice()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        m_controller->handle("/v1/catalog", [](const RecordedRequest &) { return ScriptedResponse::silent(); });
        m_controller->handle("/v1/me/usage", [](const RecordedRequest &) { return ScriptedResponse::silent(); });
        const int before = m_controller->server().requestCount();

        auto refresh = client.state->refresh();
        // Time moves only after both requests have arrived, because the limits being tested run on
        // the virtual clock and the network does not.
        QVERIFY(spinUntil([&] { return m_controller->server().requestCount() == before + 2; }));
        runEventsFor();
        client.clock.advance(15s); // no head on the first attempts
        runEventsFor();
        client.clock.advance(300ms); // the pause before each retry
        QVERIFY(spinUntil([&] { return m_controller->server().requestCount() == before + 4; }));
        runEventsFor();
        client.clock.advance(4700ms); // the 20-second read budget is spent
        runTask(std::move(refresh));
        // The two parts failed for the same reason, so they share one sentence and the reason
        // appears once.
        QCOMPARE(client.state->notice(), QStringLiteral("节点目录和用量均未更新。管理端请求超时，请稍后重试"));
        QCOMPARE(idsOf(client.state->catalog().nodes()), QStringList({"n1", "n2"})); // the previous list stays
    }

    // With different reasons the parts are not merged: the catalog's sentence comes first, then
    // the usage's, with a space between.
    void differentFailuresAreBothNamed()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        m_controller->override("/v1/catalog", ScriptedResponse::json(500, ""));
        m_controller->override("/v1/me/usage", ScriptedResponse::json(404, ""));
        runTask(client.state->refresh());
        QCOMPARE(client.state->notice(),
                 QStringLiteral("节点目录未更新。管理端请求失败（HTTP 500） 用量未更新。"
                                "管理端未提供该功能，或资源已不存在"));
        // Each part also keeps its own text, and the notice is put together from these. That lets
        // one part be cleared later without touching the other.
        QCOMPARE(client.state->catalog().usageError(),
                 QStringLiteral("用量未更新。管理端未提供该功能，或资源已不存在"));
    }

    // One 401 is enough, even though the catalog request in the same refresh is answered normally.
    // The nodes are emptied too, unlike after a timeout, where the previous list stays.
    void usageAnswering401EndsTheSession()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        m_controller->override("/v1/me/usage", ScriptedResponse::json(401, ""));
        runTask(client.state->refresh());
        QVERIFY(!client.state->signedIn());
        QCOMPARE(client.state->notice(), QStringLiteral("会话已过期，请重新登录"));
        QVERIFY(client.state->catalog().nodes().isEmpty());
    }

    void successfulPollClearsTheCatalogPartOfTheNotice()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        m_controller->override("/v1/catalog", ScriptedResponse::json(500, ""));
        m_controller->override("/v1/me/usage", ScriptedResponse::json(404, ""));
        runTask(client.state->refresh());
        QVERIFY(client.state->catalog().catalogError());
        // The replaced answer was used up by the refresh, so this poll gets the normal catalog. It
        // does not ask for usage, which is why that half of the notice remains.
        runTask(client.state->_pollCatalog());
        QCOMPARE(client.state->notice(), QStringLiteral("用量未更新。管理端未提供该功能，或资源已不存在"));
        QVERIFY(!client.state->catalog().catalogError());
    }

    // Counts armed timers to follow the poll: one means just the ticker, two means the ticker and
    // the next poll. Polls are 60 s apart, so the 180 s in the background would have held three of
    // them.
    void pollsRunOnlyInTheForeground()
    {
        SignedInClient client(*m_controller, LifecycleState::hidden);
        client.signIn();
        // Nothing but the ticker is armed, so no poll can start later.
        const auto onlyTheTicker = [&] { return client.clock.pendingTimers() == 1; };
        const int afterLogin = m_controller->count("/v1/catalog");
        client.clock.advance(180s);
        QVERIFY(onlyTheTicker()); // background: no poll
        QCOMPARE(m_controller->count("/v1/catalog"), afterLogin);

        // A poll has ended, and armed the next one, once its catalog is shown.
        const auto pollEnded = [&](std::optional<QDateTime> before) {
            // Both conditions are needed. The catalog is shown before the next poll is armed, and
            // advancing the clock in between would start the 60 s too late.
            return spinUntil([&] {
                return client.state->catalog().catalogUpdatedAt() != before && client.clock.pendingTimers() == 2;
            });
        };
        // Read before the move to the foreground, since that alone starts a poll, without waiting
        // for a timer.
        auto shownAt = client.state->catalog().catalogUpdatedAt();
        client.binding.moveTo(LifecycleState::resumed);
        QVERIFY(pollEnded(shownAt));
        QCOMPARE(m_controller->count("/v1/catalog"), afterLogin + 1);
        // One millisecond short of the interval; the single millisecond further down completes the
        // 60 000 ms and must start the poll.
        client.clock.advance(59999ms);
        QCOMPARE(client.clock.pendingTimers(), 2); // and has not fired
        QCOMPARE(m_controller->count("/v1/catalog"), afterLogin + 1);
        shownAt = client.state->catalog().catalogUpdatedAt();
        client.clock.advance(1ms);
        QVERIFY(pollEnded(shownAt));
        QCOMPARE(m_controller->count("/v1/catalog"), afterLogin + 2);

        // Leaving the foreground has to disarm the waiting poll. The 120 s that follow would
        // otherwise fit two.
        client.binding.moveTo(LifecycleState::paused);
        QVERIFY(onlyTheTicker());
        client.clock.advance(120s);
        QCOMPARE(m_controller->count("/v1/catalog"), afterLogin + 2);
    }

    void pollAnswering401EndsTheSession()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        // From here the controller refuses the client's token, so a poll that nobody asked for
        // must end the session just as a refresh does.
        m_controller->revokeAllTokens();
        runTask(client.state->_pollCatalog());
        QVERIFY(!client.state->signedIn());
        QCOMPARE(client.state->notice(), QStringLiteral("会话已过期，请重新登录"));
    }

    void builtInCatalogUntilTheFirstFetch()
    {
        SignedInClient client(*m_controller);
        QVERIFY(client.state->catalog().usingBuiltInCatalog());
        QCOMPARE(client.state->catalog().displayNodes().size(), 31);
        // Set before signing in, so the very first fetch returns no items. What ends the built-in
        // list is that a fetch succeeded, not that it brought nodes.
        m_controller->catalog = Json{{"items", Json::array()}};
        client.signIn();
        QVERIFY(!client.state->catalog().usingBuiltInCatalog()); // fetched and empty: an empty list
        QVERIFY(client.state->catalog().displayNodes().isEmpty());
    }

    // Two sessions over the same directory: the first leaves a snapshot, the second must show it
    // before the controller has answered anything, then lose it when its login turns out to be
    // refused.
    void rememberedLoginShowsItsSnapshotBeforeAnyRequest()
    {
        const QString snapshotFile = m_root.filePath(QStringLiteral("Orvanta/UserClient/catalog-snapshot.json"));
        {
            SignedInClient first(*m_controller);
            first.signIn(true);
            QVERIFY(spinUntil([&] { return QFile::exists(snapshotFile); }));
        }
        {
            // Closed before the next session: Windows removes no file that is
            // still open.
            QFile snapshot(snapshotFile);
            QVERIFY(snapshot.open(QIODevice::ReadOnly));
            // The snapshot must not contain the session token, as the file is meant to hold
            // catalog data alone.
            QVERIFY(!snapshot.readAll().contains(m_controller->lastIssuedToken().toLatin1()));
        }

        m_controller->revokeAllTokens();
        // Start::later leaves initialize() to the test, so the handler below can be installed
        // before the second session sends its first request.
        SignedInClient second(*m_controller, LifecycleState::resumed, SignedInClient::Start::later);
        QStringList shownAtFirstRequest;
        bool fromSnapshot = false;
        // Runs when the request reaches the controller, before there is an answer, so it captures
        // exactly what the user sees at that moment. It holds references to this test's locals,
        // which outlive the requests made here.
        m_controller->handle("/v1/catalog", [&](const RecordedRequest &) {
            shownAtFirstRequest = idsOf(second.state->catalog().displayNodes());
            fromSnapshot = second.state->catalog().catalogFromSnapshot();
            return ScriptedResponse::json(401, "");
        });
        runTask(second.state->initialize());
        QCOMPARE(shownAtFirstRequest, QStringList({"n1", "n2"}));
        QVERIFY(fromSnapshot);
        QVERIFY(!second.state->signedIn());
        QCOMPARE(second.state->notice(), QStringLiteral("会话已过期，请重新登录"));
        QVERIFY(!QFile::exists(snapshotFile)); // the end of the session takes it away
        QVERIFY(second.state->catalog().usingBuiltInCatalog());
    }

    void unrememberedSessionLeavesNoSnapshot()
    {
        SignedInClient client(*m_controller);
        client.signIn(false); // returns once the refresh, snapshot step included, is over
        QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("Orvanta/UserClient/catalog-snapshot.json"))));
    }

    void favouritesAndFilter()
    {
        SignedInClient client(*m_controller);
        client.signIn();
        // Created after the login, so that the login's own notifications are not counted.
        QSignalSpy notified(client.state.get(), &VpnState::changed);
        client.state->toggleFavorite(QStringLiteral("n1"));
        QVERIFY(client.state->catalog().favorites().contains(QStringLiteral("n1")));
        client.state->toggleFavorite(QStringLiteral("n1"));
        QVERIFY(client.state->catalog().favorites().isEmpty());
        client.state->setFilter(CatalogFilter::untested);
        QCOMPARE(client.state->catalog().filter(), CatalogFilter::untested);
        // One notification for each of the two toggles and one for the filter.
        QCOMPARE(notified.count(), 3);
    }
};

// Runs the tests on a QCoreApplication: there is an event loop for the tasks and sockets, but no
// display is needed.
QTEST_GUILESS_MAIN(VpnStateCatalogTest)
#include "test_vpn_state_catalog.moc"
