#pragma once

#include "demo_accounts.h"
#include "demo_catalog.h"

#include <fake_core_script.h>
#include <fake_node.h>
#include <probe_server.h>
#include <scripted_controller.h>

#include <QProcessEnvironment>
#include <QTimer>

#include <memory>
#include <vector>

namespace tavrin::demo {

// The version the service publishes as the client's next one.
inline const QString demoNextVersion = QStringLiteral("0.4.18+45");

// Everything the demo client talks to, on loopback only: the controller at
// the build's origin with the demo accounts and catalog, a fake node per
// catalog slot, the probe endpoints behind them, the stand-in core's script,
// the registry stand-in for the system proxy modes, the demo's PowerShell
// for the update and the client's next version. The demo's CA and
// signing key must be adopted before it is made.
class DemoService {
public:
    DemoService(int nodeCount, const QString &home, quint16 controllerPort);

    // `base` plus the folders, registry, core script and update journal the
    // client must use.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base) const;

    enum class NextVersion { starts, failsToStart };
    // Publishes the client's next version (demoNextVersion) in place of the
    // one published before; the service publishes one that starts. Throws
    // when the package or its metadata cannot be made.
    void publishRelease(NextVersion next);
    // The journal the demo's PowerShell keeps of the update steps.
    QString updateJournalPath() const;

    const QList<DemoAccount> &accounts() const { return m_accounts; }
    const DemoCatalog &catalog() const { return m_catalog; }
    QString controllerOrigin() const { return m_controller.origin(); }
    const test::ScriptedController &controller() const { return m_controller; }
    QList<test::CoreStartRecord> coreRecords() const { return m_coreScript.records(); }
    const test::FakeNode &fakeNodeOf(const QString &nodeId) const;
    test::ProbeServer &probes() { return m_probes; }

private:
    void startNodes();
    void serveAccounts();
    void shapeGrants();
    void prepareWindowsFolder() const;

    QString m_home;
    QList<DemoAccount> m_accounts;
    DemoCatalog m_catalog;
    test::ScriptedController m_controller;
    test::ProbeServer m_probes;
    std::vector<std::unique_ptr<test::FakeNode>> m_nodes;
    test::FakeCoreScript m_coreScript;
    QTimer m_grantRenewal;
};

} // namespace tavrin::demo
