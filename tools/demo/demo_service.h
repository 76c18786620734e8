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
// catalog slot, the probe endpoints behind them, the stand-in core's script
// and the registry stand-in for the system proxy modes. The demo's CA and
// signing key must be adopted before it is made.
class DemoService {
public:
    DemoService(int nodeCount, const QString &home, quint16 controllerPort);

    // `base` plus the folders, registry and core script the client must use.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base) const;

    const QList<DemoAccount> &accounts() const { return m_accounts; }
    const DemoCatalog &catalog() const { return m_catalog; }
    QString controllerOrigin() const { return m_controller.origin(); }
    QList<test::CoreStartRecord> coreRecords() const { return m_coreScript.records(); }
    const test::FakeNode &fakeNodeOf(const QString &nodeId) const;
    test::ProbeServer &probes() { return m_probes; }

private:
    void startNodes();
    void publishRelease();
    void serveAccounts();
    void shapeGrants();
    void prepareRegistry() const;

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
