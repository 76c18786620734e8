/*
 * Converts the check script, the run script and the start record to JSON and back, for both sides
 * of the script directory. The toJson functions write an unset optional as null, and the reading
 * functions take null or a missing member as unset. Member names are spelled out once in each
 * direction, so a rename has to touch both, or the reader silently falls back to the default.
 */
#include "core_script_format.h"

namespace tavrin::test {
namespace {

using Json = nlohmann::json;

template<typename T>
Json optionalJson(const std::optional<T> &value)
{
    return value ? Json(*value) : Json();
}

template<typename T>
std::optional<T> optionalMember(const Json &object, const char *name)
{
    // `{}` and `{"exitCode": null}` both read as nullopt, while `{"exitCode": 0}` gives a set 0. A
    // string where a number belongs makes get throw.
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return found->get<T>();
}

QString text(const Json &object, const char *name)
{
    return QString::fromStdString(object.value(name, std::string()));
}

} // namespace

Json toJson(const CheckScript &script)
{
    return Json{{"exitCode", optionalJson(script.exitCode)}, {"delayMs", script.delayMs}, {"hang", script.hang}};
}

Json toJson(const RunScript &script)
{
    return Json{{"startDelayMs", script.startDelayMs},
                {"noListeners", script.noListeners},
                {"exitAfterMs", optionalJson(script.exitAfterMs)},
                {"exitCode", script.exitCode},
                {"ignoreTerminate", script.ignoreTerminate},
                {"stopRelayingAfterMs", optionalJson(script.stopRelayingAfterMs)},
                {"tunnelAnswer", script.tunnelAnswer.toStdString()},
                {"probeDirect", script.probeDirect},
                {"badMetrics", script.badMetrics},
                {"tunDelayMs", script.tunDelayMs},
                {"tunIpv4Only", script.tunIpv4Only},
                {"tunLeftUp", script.tunLeftUp}};
}

// processId is left out, since the record's file name carries it.
Json toJson(const CoreStartRecord &record)
{
    // Starts as an explicit array so that a start without arguments is written as [] and not as
    // null.
    Json arguments = Json::array();
    for (const QString &argument : record.arguments)
        arguments.push_back(argument.toStdString());
    Json environment = Json::object();
    for (auto entry = record.assetEnvironment.begin(); entry != record.assetEnvironment.end(); ++entry)
        environment[entry.key().toStdString()] = entry.value().toStdString();
    // standardInput goes in as raw bytes, which need not be valid UTF-8; a strict dump of this
    // object would then throw, so whoever serialises it has to choose an error handler.
    return Json{{"arguments", arguments},
                {"assetEnvironment", environment},
                {"standardInput", record.standardInput.toStdString()},
                {"mode", record.mode.toStdString()},
                {"startedAtMs", record.startedAtMs},
                {"listeningAtMs", optionalJson(record.listeningAtMs)},
                {"exitedAtMs", optionalJson(record.exitedAtMs)}};
}

CheckScript checkScriptFrom(const Json &object)
{
    // Positional, so the order has to follow the declaration of CheckScript.
    return CheckScript{optionalMember<int>(object, "exitCode"), object.value("delayMs", 0),
                       object.value("hang", false)};
}

RunScript runScriptFrom(const Json &object)
{
    RunScript run;
    // value() falls back only when the member is absent: a null for one of these plain members
    // throws, unlike for the optional ones.
    run.startDelayMs = object.value("startDelayMs", 0);
    run.noListeners = object.value("noListeners", false);
    run.exitAfterMs = optionalMember<int>(object, "exitAfterMs");
    run.exitCode = object.value("exitCode", 0);
    run.ignoreTerminate = object.value("ignoreTerminate", false);
    run.stopRelayingAfterMs = optionalMember<int>(object, "stopRelayingAfterMs");
    run.tunnelAnswer = text(object, "tunnelAnswer");
    run.probeDirect = object.value("probeDirect", false);
    run.badMetrics = object.value("badMetrics", false);
    run.tunDelayMs = object.value("tunDelayMs", 0);
    run.tunIpv4Only = object.value("tunIpv4Only", false);
    run.tunLeftUp = object.value("tunLeftUp", false);
    return run;
}

CoreStartRecord startRecordFrom(const Json &object)
{
    CoreStartRecord record;
    for (const Json &argument : object.value("arguments", Json::array()))
        record.arguments.append(QString::fromStdString(argument.get<std::string>()));
    // Kept in a named variable because items() only refers to the object; called on a temporary,
    // it would leave the loop reading a destroyed one.
    const Json environment = object.value("assetEnvironment", Json::object());
    for (const auto &[name, value] : environment.items())
        record.assetEnvironment.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
    record.standardInput = QByteArray::fromStdString(object.value("standardInput", std::string()));
    record.mode = text(object, "mode");
    // The type of the default decides the type read: a plain 0 would make it int, and a time such
    // as 1700000000000 ms is far above the int limit of 2147483647.
    record.startedAtMs = object.value("startedAtMs", qint64(0));
    record.listeningAtMs = optionalMember<qint64>(object, "listeningAtMs");
    record.exitedAtMs = optionalMember<qint64>(object, "exitedAtMs");
    return record;
}

} // namespace tavrin::test
