#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin::test {

// The files through which a test scripts the stand-in core and reads what
// each of its starts saw. The core reads and writes them with these
// conversions, and so does the test side (fake_core_script.h), so the two
// never disagree on a format.

// The environment variable naming the script directory. Without it the core
// behaves well and records nothing.
inline constexpr char coreScriptVariable[] = "TAVRIN_FAKE_CORE_SCRIPT";
inline constexpr char coreCheckFile[] = "check.json";
inline constexpr char coreRunsFile[] = "runs.json"; // a list, one entry per start in run mode
// {"<node port>": run script}: how every start whose node listens on that
// port behaves, whatever the order of concurrent starts. Takes precedence
// over the list above.
inline constexpr char coreNodeRunsFile[] = "node-runs.json";
inline constexpr char coreHostsFile[] = "hosts.json";     // {"name": "127.0.0.1:port"}
inline constexpr char coreRecordsDirectory[] = "records"; // "<pid>.json" per start

// How every configuration check ends.
struct CheckScript {
    std::optional<int> exitCode; // replaces the verdict on the configuration
    int delayMs = 0;             // before exiting
    bool hang = false;           // never exit by itself
};

// How one start in run mode behaves.
struct RunScript {
    int startDelayMs = 0; // before listening
    bool noListeners = false;
    std::optional<int> exitAfterMs;         // after the listeners opened (or would have)
    int exitCode = 0;                       // with exitAfterMs
    bool ignoreTerminate = false;           // only SIGKILL ends it
    std::optional<int> stopRelayingAfterMs; // after the listeners opened; tunnels stall, stay open
    QString tunnelAnswer;                   // "close" or "502": every proxy request fails so
    bool probeDirect = false;               // the exit probe's node traffic goes direct
    bool badMetrics = false;                // the metrics answer is not JSON
    // A TUN inbound: the adapter appears this long after the start, takes
    // only the IPv4 default routes, or stays up after the core ended (until
    // someone takes it down, or a minute passes).
    int tunDelayMs = 0;
    bool tunIpv4Only = false;
    bool tunLeftUp = false;
};

// What one start saw and when it got where. Times are ms since the epoch.
struct CoreStartRecord {
    qint64 processId = 0;                    // from the file name
    QStringList arguments;                   // without the program
    QMap<QString, QString> assetEnvironment; // XRAY_LOCATION_ASSET in any case, both spellings, exact names
    QByteArray standardInput;
    QString mode; // "check" or "run"
    qint64 startedAtMs = 0;
    std::optional<qint64> listeningAtMs;
    std::optional<qint64> exitedAtMs; // a clean exit, a scripted exit or SIGTERM; never SIGKILL
};

nlohmann::json toJson(const CheckScript &script);
nlohmann::json toJson(const RunScript &script);
nlohmann::json toJson(const CoreStartRecord &record);
// Members missing from `object` keep their defaults.
CheckScript checkScriptFrom(const nlohmann::json &object);
RunScript runScriptFrom(const nlohmann::json &object);
CoreStartRecord startRecordFrom(const nlohmann::json &object);

} // namespace tavrin::test
