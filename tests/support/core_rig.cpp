#include "core_rig.h"
#include "test_signer.h"

#include <core/network/physical_interface.h>
#include <core/xray/core_adapter.h>
#include <model/failures/core_failure.h>
#include <model/texts/core_texts.h>

#include <QFile>

#include <nlohmann/json.hpp>

namespace tavrin::test {

namespace {

// The rig's guard refuses every TUN start, so a rig that is not given a
// guard of its own never makes an adapter.
class RefusingTunGuard final : public TunGuard {
public:
    bool isElevated() const override { return false; }
    QCoro::Task<void> checkPrerequisites() override
    {
        // The co_return that is never reached makes this a coroutine, so the failure travels in
        // the task to whoever awaits it and is not thrown by the call itself.
        throw CoreFailure(modeUnavailableText());
        co_return;
    }
    QCoro::Task<bool> requestElevationForTun() override
    {
        throw CoreFailure(modeUnavailableText());
        co_return false;
    }
    QCoro::Task<QString> verify(PhysicalInterface) override
    {
        throw CoreFailure(modeUnavailableText());
        co_return QString();
    }
    // Never reached: no adapter was ever named.
    QCoro::Task<bool> capturesRoutes(QString) override { co_return false; }
    QCoro::Task<void> restore(QString) override { co_return; }
};

const QString nodeId = QStringLiteral("node-1");
const QString deviceId = QStringLiteral("device-1");
const QString nodeKey = QStringLiteral("3f2a5c1e-8b4d-4e6f-9a1b-2c3d4e5f6a7b");

} // namespace

CoreRig::CoreRig(Clock &clockArgument, RoutingPreset preset)
    : clock(clockArgument), policy(RoutingPolicy().withPreset(preset)), node(1, nodeKey)
{
    QMap<QString, quint16> hosts;
    for (const QString &host : ProbeServer::hostNames()) {
        node.mapHost(host, probes.port());
        hosts.insert(host, probes.port());
    }
    script.setHosts(hosts);
    // Built last, because seams() reads the installation, the script and the storage. The callback
    // reads the policy whenever it is asked, so a test can change it after construction.
    driver = std::make_unique<DesktopXray>([this] { return policy; }, seams());
}

CoreDriverSeams CoreRig::seams() const
{
    const CoreDigests digests{installation.sha256Of(QLatin1String(coreExecutableFile)),
                              installation.sha256Of(QLatin1String(wintunLibraryFile)),
                              installation.sha256Of(QLatin1String(coreGeositeFile)),
                              installation.sha256Of(QLatin1String(coreGeoipFile))};
    // Whatever network the machine really has, the driver is told of this one interface; the
    // lookup ignores both its arguments.
    const auto physical =
        *PhysicalInterface::create(QStringLiteral("eth0"), QStringLiteral("{6b29fc40-ca47-1067-b31d-00dd010662da}"));
    return CoreDriverSeams{
        &clock,
        CoreInstallation(installation.directory(), digests),
        [physical](QString, std::optional<OwnedTun>) -> QCoro::Task<PhysicalInterface> { co_return physical; },
        std::make_shared<RefusingTunGuard>(),
        createSystemProxy(clock, storage.path()),
        script.environment()};
}

ProxyProfile CoreRig::grant(std::optional<QString> expectedExit) const
{
    return grantFor(nodeId, expectedExit);
}

ProxyProfile CoreRig::grantAs(const QString &otherNodeId) const
{
    return grantFor(otherNodeId, std::nullopt);
}

ProxyProfile CoreRig::grantEdited(const std::function<void(nlohmann::ordered_json &)> &edit) const
{
    return grantFor(nodeId, std::nullopt, edit);
}

ProxyProfile CoreRig::grantFor(const QString &id, std::optional<QString> expectedExit,
                               const std::function<void(nlohmann::ordered_json &)> &edit) const
{
    auto object = grantObject(id, deviceId, clock.now().addSecs(3600));
    object["host"] = "127.0.0.1";
    object["port"] = node.port();
    object["uuid"] = nodeKey.toStdString();
    object["expected_egress_ip"] = expectedExit.value_or(node.exitAddress()).toStdString();
    object["expected_country_code"] = "US";
    // The edit comes last, so it can override any field set above, while the reading below still
    // uses the original id, device and time.
    if (edit)
        edit(object);
    return ProxyProfile::fromJson(object, id, deviceId, clock.now());
}

FakeNode &CoreRig::addNode(const QString &id)
{
    // Numbers start at 2 because the rig's node is 1: the first added node gets 2, the second 3.
    // Adding an id again destroys its earlier node, so references to that one must no longer be
    // used.
    auto added = std::make_unique<FakeNode>(int(addedNodes.size()) + 2, nodeKey);
    for (const QString &host : ProbeServer::hostNames())
        added->mapHost(host, probes.port());
    return *(addedNodes[id] = std::move(added));
}

const FakeNode &CoreRig::nodeFor(const QString &id) const
{
    const auto added = addedNodes.find(id);
    return added == addedNodes.end() ? node : *added->second;
}

qint64 CoreRig::lastCorePid() const
{
    const auto records = script.records();
    // Searched from the last record back, so a later start in another mode does not hide the
    // latest run.
    for (auto record = records.crbegin(); record != records.crend(); ++record) {
        if (record->mode == QLatin1String("run"))
            return record->processId;
    }
    return 0;
}

QList<quint16> configuredPorts(const CoreStartRecord &record)
{
    const auto configuration = nlohmann::json::parse(record.standardInput.toStdString());
    QList<quint16> ports;
    for (const auto &inbound : configuration["inbounds"]) {
        if (inbound.contains("port"))
            ports << inbound["port"].get<quint16>();
    }
    ports << QString::fromStdString(configuration["metrics"]["listen"].get<std::string>()).section(u':', 1).toUShort();
    return ports;
}

int instancesAliveAt(const QList<CoreStartRecord> &records, qint64 atMs)
{
    int alive = 0;
    for (const CoreStartRecord &record : records) {
        if (record.mode != QLatin1String("run") || record.startedAtMs > atMs)
            continue;
        // The end is exclusive: a start at 100 that exited at 200 counts at 199 but not at 200.
        // Without an end time the process is checked now, not as of atMs.
        if (record.exitedAtMs ? atMs < *record.exitedAtMs : processAlive(record.processId))
            ++alive;
    }
    return alive;
}

} // namespace tavrin::test
