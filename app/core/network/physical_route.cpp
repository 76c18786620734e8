#include "physical_route.h"
#include "native_read.h"
#include "route_query_script.h"
#include "system_power_shell.h"
#include <model/failures/core_failure.h>
#include <model/texts/network_texts.h>

#include <platform/route_inspection.h>
#include <support/ip_address.h>
#include <support/process_runner.h>

#include <nlohmann/json.hpp>

namespace tavrin {

namespace {

// The direct answer, or none when it is unreadable or takes too long: then
// PowerShell decides alone.
QCoro::Task<std::optional<platform::RouteAnswer>> lookUpDirectly(Clock &clock, RouteLookup lookup,
                                                                 std::vector<std::uint8_t> address)
{
    auto answer = co_await nativeAnswer(clock, [lookup = std::move(lookup), address] { return lookup(address); });
    co_return answer;
}

ProcessLaunch routeQuery(const PhysicalRouteContext &context, const IpAddress &endpoint,
                         const std::optional<OwnedTun> &ownedTun)
{
    return systemPowerShell(
        context.tools, routeQueryScript(),
        {{QStringLiteral("VPN_ROUTE_ENDPOINT"), endpoint.toString()},
         {QStringLiteral("VPN_ROUTE_OWNED_TUN"), ownedTun ? ownedTun->name() : QString()},
         {QStringLiteral("VPN_ROUTE_PHYSICAL_NAME"), ownedTun ? ownedTun->physical().name() : QString()},
         {QStringLiteral("VPN_ROUTE_PHYSICAL_GUID"), ownedTun ? ownedTun->physical().guid() : QString()}});
}

// The adapter named in the route query's output, a compact JSON object.
PhysicalInterface interfaceFromQueryOutput(const QByteArray &output)
{
    nlohmann::json answer;
    try {
        // Only the top level is kept: anything nested is dropped unread.
        answer = nlohmann::json::parse(
            output.begin(), output.end(),
            [](int depth, nlohmann::json::parse_event_t, nlohmann::json &) { return depth <= 1; });
    } catch (const nlohmann::json::exception &) {
        throw CoreFailure(routeQueryInvalidText());
    }
    const auto name = answer.is_object() ? answer.find("Name") : answer.end();
    const auto guid = answer.is_object() ? answer.find("Guid") : answer.end();
    if (name == answer.end() || guid == answer.end() || !name->is_string() || !guid->is_string())
        throw CoreFailure(notPhysicalRouteText());
    const auto physical = PhysicalInterface::create(QString::fromStdString(name->get<std::string>()),
                                                    QString::fromStdString(guid->get<std::string>()));
    if (!physical)
        throw CoreFailure(notPhysicalRouteText());
    return *physical;
}

QCoro::Task<PhysicalInterface> askPowerShell(PhysicalRouteContext context, IpAddress endpoint,
                                             std::optional<OwnedTun> ownedTun)
{
    ProcessOutput output;
    try {
        output = co_await runProcess(*context.clock, routeQuery(context, endpoint, ownedTun), powerShellRouteLimit);
    } catch (const ProcessFailure &failure) {
        if (failure.kind == ProcessFailure::Kind::timedOut)
            throw CoreFailure(routeQueryTimedOutText());
        throw CoreFailure(notPhysicalRouteText());
    }
    // Exit code 7 says "no acceptable route"; it and every other unexpected
    // ending are refused alike.
    if (output.crashed || output.exitCode != 0)
        throw CoreFailure(notPhysicalRouteText());
    co_return interfaceFromQueryOutput(output.standardOutput);
}

std::vector<std::uint8_t> rawBytes(const IpAddress &address)
{
    return std::vector<std::uint8_t>(address.bytes.begin(), address.bytes.begin() + address.byteCount());
}

} // namespace

PhysicalRouteContext PhysicalRouteContext::system()
{
    return PhysicalRouteContext{&systemClock(), platform::readWindowsRouteInterface, platform::SystemTools::system()};
}

QCoro::Task<PhysicalInterface> resolvePhysicalInterface(PhysicalRouteContext context, QString host,
                                                        std::optional<OwnedTun> ownedTun)
{
    const auto endpoint = IpAddress::parse(host);
    if (!endpoint)
        throw CoreFailure(numericEndpointOnlyText());

    const auto direct = co_await lookUpDirectly(*context.clock, context.lookup, rawBytes(*endpoint));
    if (direct && direct->noRoute())
        throw CoreFailure(noLocalRouteText());
    if (direct && direct->adapter()) {
        const platform::RouteInterface &adapter = *direct->adapter();
        const QString name = QString::fromStdU16String(adapter.name());
        if (adapter.physicalUp()) {
            if (auto physical = PhysicalInterface::create(name, QString::fromStdString(adapter.guid())))
                co_return *physical;
        }
        // Only the client's own TUN adapter may stand between it and the
        // node; PowerShell then finds the adapter that TUN was bound to.
        if (!ownedTun || name != ownedTun->name())
            throw CoreFailure(notPhysicalRouteText());
    }
    auto physical = co_await askPowerShell(std::move(context), *endpoint, std::move(ownedTun));
    co_return physical;
}

} // namespace tavrin
