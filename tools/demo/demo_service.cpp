#include "demo_service.h"

#include "demo_installation.h"
#include "demo_setup.h"
#include "demo_update_journal.h"

#include <release_package.h>

#include <update/release_verification.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <chrono>
#include <stdexcept>

namespace tavrin::demo {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

test::ScriptedResponse jsonAnswer(int status, const Json &body)
{
    return test::ScriptedResponse::json(status, QByteArray::fromStdString(body.dump()));
}

// A client that cannot start: it ends with a failure at once.
void replaceWithFailingClient(const QString &program)
{
    QFile::remove(program);
    QFile file(program);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n# A next version that cannot start.\nexit 3\n") <= 0)
        throw std::runtime_error("demo: cannot write the failing client");
    file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// Keeps the catalog's order, which matters because the usage answer takes its rows from the front.
QStringList nodeIdsOf(const DemoCatalog &catalog)
{
    QStringList ids;
    for (const auto &item : catalog.items)
        ids << QString::fromStdString(item["id"].get<std::string>());
    return ids;
}

} // namespace

DemoService::DemoService(int nodeCount, const QString &home, quint16 controllerPort)
    : m_home(home), m_accounts(demoAccounts()), m_catalog(demoCatalog(nodeCount, QDateTime::currentDateTimeUtc()))
{
    m_controller.server().listenOn(controllerPort);
    startNodes();
    serveAccounts();
    shapeGrants();
    prepareWindowsFolder();
    publishRelease(NextVersion::starts);
}

// Each fake node leaves from its own loopback address, which the probe
// endpoints answer with their own delay and download rate, so node tests
// rank the nodes.
void DemoService::startNodes()
{
    // Every probe host name leads to the port of the one probe server.
    QMap<QString, quint16> probeHosts;
    for (const QString &host : test::ProbeServer::hostNames())
        probeHosts.insert(host, m_probes.port());
    // Makes all the fake nodes even for a smaller catalog. The order has to stay that of the base
    // table, as the catalog's fakeNodeOf stores positions in this vector.
    for (int index = 0; index < demoFakeNodeCount; ++index) {
        auto node = std::make_unique<test::FakeNode>(index + 1, QUuid::createUuid().toString(QUuid::WithoutBraces));
        for (auto host = probeHosts.cbegin(); host != probeHosts.cend(); ++host)
            node->mapHost(host.key(), host.value());
        // Delays lie between 15 and 294 ms; index 13 gives 299 % 280 = 19, so 34 ms.
        m_probes.latencyDelayByExit.insert(node->exitAddress(), std::chrono::milliseconds(15 + index * 23 % 280));
        // One to twelve steps of 512 KiB, so up to 6 MiB. Index 5 gives 35 % 12 = 11 and thus the
        // top rate.
        m_probes.downloadRateByExit.insert(node->exitAddress(), (1 + index * 7 % 12) * 512 * 1024);
        m_nodes.push_back(std::move(node));
    }
    // Set on the fake nodes, so repeats that share them, such as ae-karvl-1, fail in the same way.
    m_nodes.at(std::size_t(m_catalog.fakeNodeOf.value(m_catalog.refusingNode)))->setRefusing(true);
    m_nodes.at(std::size_t(m_catalog.fakeNodeOf.value(m_catalog.rejectingNode)))->setRejectingKey(true);
    // Traffic the core sends direct reaches the same endpoints.
    m_coreScript.setHosts(probeHosts);
}

// Usage and the catalog depend on who asks.
void DemoService::serveAccounts()
{
    for (const DemoAccount &account : m_accounts)
        m_controller.addAccount(account.username, account.password, account.shownName);
    const QStringList ids = nodeIdsOf(m_catalog);
    // The list is the same for each account; a request for which accountOf finds no name gets a
    // 401.
    m_controller.handle("/v1/catalog", [this](const test::RecordedRequest &request) {
        if (m_controller.accountOf(request).isEmpty())
            return jsonAnswer(401, Json{{"error", "unauthorised"}});
        return jsonAnswer(200, Json{{"items", m_catalog.items}});
    });
    // `ids` is a local of this method, so the handler keeps its own copy.
    m_controller.handle("/v1/me/usage", [this, ids](const test::RecordedRequest &request) {
        const QString username = m_controller.accountOf(request);
        for (const DemoAccount &account : m_accounts) {
            if (account.username == username)
                return jsonAnswer(200, usageAnswer(account, ids));
        }
        return jsonAnswer(401, Json{{"error", "unauthorised"}});
    });
}

QString DemoService::updateJournalPath() const
{
    return QDir(m_home).filePath(QStringLiteral("update-journal.jsonl"));
}

// `nodeId` must come from the catalog: the lookup yields 0 for an unknown id, which means the
// first fake node.
const test::FakeNode &DemoService::fakeNodeOf(const QString &nodeId) const
{
    return *m_nodes.at(std::size_t(m_catalog.fakeNodeOf.value(nodeId)));
}

// A grant sends the client's core to the node's fake node and promises its
// real exit; the node the accounts may not use gets none. Grants stay valid
// for an hour from whenever they are issued.
void DemoService::shapeGrants()
{
    m_controller.grantFaults.insert(m_catalog.deniedNode, test::ScriptedController::GrantFault::forbidden);
    m_controller.shapeGrant = [this](const QString &nodeId, Json &grant) {
        const test::FakeNode &node = fakeNodeOf(nodeId);
        grant["host"] = "127.0.0.1";
        grant["port"] = node.port();
        grant["uuid"] = node.key().toStdString();
        grant["expected_egress_ip"] = node.exitAddress().toStdString();
        // The same for each node, whatever country the catalog shows for it.
        grant["expected_country_code"] = "US";
    };
    // grantExpiry is a fixed moment, so it is moved forward every minute, which leaves a new grant
    // 59 to 60 minutes. The direct call covers the first minute, before the timer fires.
    const auto renew = [this] { m_controller.grantExpiry = QDateTime::currentDateTimeUtc().addSecs(3600); };
    renew();
    QObject::connect(&m_grantRenewal, &QTimer::timeout, renew);
    m_grantRenewal.start(1min);
}

// The client's next version, made as a release is made (tools/release):
// this build's client and core files, running as the next version, packaged
// and signed with the demo key; valid for a week from now. A version that
// fails to start has a client that exits with a failure at once.
void DemoService::publishRelease(NextVersion next)
{
    const QDir home(m_home);
    const QString staged = home.filePath(QStringLiteral("next-version"));
    QDir(staged).removeRecursively();
    writeClientFolder(staged, demoNextVersion);
    if (next == NextVersion::failsToStart)
        replaceWithFailingClient(clientProgramIn(staged));
    const QString package = home.filePath(release::packageFileName(demoNextVersion));
    release::writePackage(staged, package);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const release::ReleaseDescription description{
        m_controller.origin(), demoNextVersion, QStringLiteral("Faster node tests."), now.addSecs(-60), now.addDays(7)};
    const QByteArray metadata = release::signedMetadata(description, package, readDemoMaterial("demo-signing.key"));
    m_controller.handle(
        releaseMetadataPath(QStringLiteral("windows-x64")).toLatin1(),
        [metadata](const test::RecordedRequest &) { return test::ScriptedResponse::json(200, metadata); });
    QFile packageFile(package);
    if (!packageFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("demo: the release package cannot be read");
    test::ScriptedResponse answer;
    answer.headers = {{"content-type", "application/zip"}};
    answer.body = packageFile.readAll();
    m_controller.handle(("/downloads/" + release::packageFileName(demoNextVersion)).toUtf8(),
                        [answer](const test::RecordedRequest &) { return answer; });
}

// The system tools the client runs below SystemRoot: the registry stand-in
// and the demo's PowerShell, which really installs the demo's next version.
void DemoService::prepareWindowsFolder() const
{
    const QDir windows(QDir(m_home).filePath(QStringLiteral("windows")));
    const QString powerShellFolder = windows.filePath(QStringLiteral("System32/WindowsPowerShell/v1.0"));
    if (!QDir().mkpath(powerShellFolder)
        || !QFile::link(QStringLiteral(TAVRIN_REG_STAND_IN_PROGRAM),
                        windows.filePath(QStringLiteral("System32/reg.exe")))
        || !QFile::link(QStringLiteral(TAVRIN_DEMO_POWERSHELL_PROGRAM),
                        QDir(powerShellFolder).filePath(QStringLiteral("powershell.exe"))))
        throw std::runtime_error("cannot place the Windows stand-ins in " + m_home.toStdString());
}

QProcessEnvironment DemoService::clientEnvironment(QProcessEnvironment base) const
{
    const QDir home(m_home);
    const std::pair<const char *, const char *> folders[] = {
        {"LOCALAPPDATA", "local"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},
    };
    for (const auto &[variable, name] : folders) {
        const QString path = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        base.insert(QString::fromLatin1(variable), path);
    }
    base.insert(QStringLiteral("SystemRoot"), home.filePath(QStringLiteral("windows")));
    base.insert(QStringLiteral("TAVRIN_REG_STORE"), home.filePath(QStringLiteral("windows/registry.json")));
    base.insert(QStringLiteral("TAVRIN_REG_LOG"), home.filePath(QStringLiteral("windows/reg-calls.jsonl")));
    base.insert(QString::fromLatin1(updateJournalVariable), updateJournalPath());
    base.insert(QStringLiteral("TAVRIN_DEMO_CLIENT_LOG"), home.filePath(QStringLiteral("relaunched-client.log")));
    return m_coreScript.environment(base);
}

} // namespace tavrin::demo
