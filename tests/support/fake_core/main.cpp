// Stands in for the external proxy core in tests: the same command line,
// the configuration read from standard input, the listeners and the metrics
// answer the client relies on, with node traffic carried to fake nodes over
// a one-line handshake instead of VLESS. A test scripts faults and reads what
// each start saw through the directory named by TAVRIN_FAKE_CORE_SCRIPT
// (see tests/support/fake_core_script.h).
//
// A TUN inbound gets a real tun adapter (see tun_adapter.h) inside the
// namespace suite; elsewhere the start ends as refused.
//
// Exit codes: 64 for any other command line, 23 for a configuration the
// core refuses or an adapter the kernel refused, 0 otherwise.

#include "configuration_check.h"
#include "core_context.h"
#include "core_listeners.h"
#include "core_script.h"
#include "start_record.h"
#include "terminate_signal.h"
#include "tun_adapter.h"

#include <QCoreApplication>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <unistd.h>

// Tests run this under AddressSanitizer; a leak report at exit would change
// the exit code a configuration check is judged by.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

using namespace tavrin::test;
using Json = nlohmann::json;

constexpr int usageExitCode = 64;
constexpr int refusedExitCode = 23;

QByteArray readStandardInput()
{
    QByteArray input;
    char buffer[65536];
    ssize_t count;
    while ((count = ::read(0, buffer, sizeof buffer)) > 0)
        input.append(buffer, count);
    return input;
}

void exitAfter(int delayMs, int code)
{
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}

int check(const Json &configuration, const CheckScript &script)
{
    const bool accepted =
        configuration.is_object() && configurationAccepted(configuration, qEnvironmentVariable("XRAY_LOCATION_ASSET"));
    if (!script.hang)
        exitAfter(script.delayMs, script.exitCode.value_or(accepted ? 0 : refusedExitCode));
    return QCoreApplication::exec();
}

// Listeners open after the scripted delay; the scripted exit and stall are
// timed from then.
void startServing(CoreListeners &listeners, CoreContext &context, StartRecord &record)
{
    const RunScript &script = context.script().run;
    if (!script.noListeners) {
        if (!listeners.open())
            return QCoreApplication::exit(refusedExitCode);
        record.markListening();
    }
    if (script.exitAfterMs)
        exitAfter(*script.exitAfterMs, script.exitCode);
    if (script.stopRelayingAfterMs)
        QTimer::singleShot(*script.stopRelayingAfterMs, QCoreApplication::instance(),
                           [&context] { context.silenceRelays(); });
}

// The adapter a TUN inbound asks for, after the scripted delay; a refusal
// ends the core as the real one ends.
void openTunAdapters(TunAdapter &adapter, const Json &configuration, const RunScript &script)
{
    for (const Json &inbound : configuration["inbounds"]) {
        if (inbound.value("protocol", Json()) == "tun" && !adapter.open(inbound, script))
            return QCoreApplication::exit(refusedExitCode);
    }
}

int run(const Json &configuration, const CoreScript &script, StartRecord &record)
{
    if (!configuration.is_object()
        || !configurationAccepted(configuration, qEnvironmentVariable("XRAY_LOCATION_ASSET")))
        return refusedExitCode;
    CoreContext context(configuration, script);
    CoreListeners listeners(context);
    TunAdapter adapter;
    if (hasTunInbound(configuration)) {
        QTimer::singleShot(script.run.tunDelayMs, QCoreApplication::instance(),
                           [&] { openTunAdapters(adapter, configuration, script.run); });
    }
    QTimer::singleShot(script.run.startDelayMs, QCoreApplication::instance(),
                       [&] { startServing(listeners, context, record); });
    return QCoreApplication::exec();
}

// The port of the node the configuration's "proxy" outbound names, which
// keys the faults of concurrent starts.
std::optional<int> nodePortOf(const Json &configuration)
{
    if (!configuration.is_object() || !configuration.contains("outbounds") || !configuration["outbounds"].is_array())
        return std::nullopt;
    for (const Json &outbound : configuration["outbounds"]) {
        if (!outbound.is_object() || outbound.value("tag", Json()) != "proxy")
            continue;
        const Json servers = outbound.value("settings", Json::object()).value("vnext", Json::array());
        if (servers.is_array() && !servers.empty() && servers[0].is_object()
            && servers[0].value("port", Json()).is_number_integer())
            return servers[0]["port"].get<int>();
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool checkMode = arguments == QStringList{"run", "-test", "-config", "stdin:"};
    if (!checkMode && arguments != QStringList{"run", "-config", "stdin:"})
        return usageExitCode;
    const QByteArray input = readStandardInput();
    const Json configuration = Json::parse(input.toStdString(), nullptr, false);
    const CoreScript script = loadCoreScript(!checkMode, nodePortOf(configuration));
    StartRecord record(script.directory, arguments, input, checkMode ? "check" : "run");
    if (!checkMode && script.run.ignoreTerminate)
        ignoreTerminate();
    else
        quitOnTerminate();
    const int code = checkMode ? check(configuration, script.check) : run(configuration, script, record);
    record.markExited();
    return code;
}
