#pragma once

#include <QStringList>

#include <chrono>
#include <cstdint>

namespace tavrin::host {

// The switch of a copy started elevated to turn TUN on; the module reads it too.
inline const QString enableTunSwitch = QStringLiteral("--enable-tun-after-uac");
// The switch that names the client handing over to this copy, "pid:creation".
inline const QString waitForClientSwitch = QStringLiteral("--wait-for-client=");

// What the command line asks about a previous client.
struct WaitRequest {
    enum class Kind {
        none,      // nothing to wait for: no switch, or it came without the TUN switch
        malformed, // the value is not "pid:creation" with both non-zero, or names this process
        client,    // wait for the process `pid` created at `creation`
    };
    Kind kind = Kind::none;
    std::uint32_t pid = 0;
    std::uint64_t creation = 0; // the start time as the system counts it, see platform::processStartTime
};

// Reads the wait switch from `arguments` (without the program name). Both
// numbers are plain decimal digits that fill their part and fit in 32 and 64
// bits without sign; the first switch of that name counts.
WaitRequest readWaitRequest(const QStringList &arguments, std::uint32_t ownPid);

// How waiting for a named process ended.
enum class ClientEnd {
    ended,        // it ended, had ended already, or the id now belongs to another process
    stillRunning, // it outlived the limit
    unknown,      // the system would not say
};

// Waits up to `limit` for the process `pid` created at `creation` to end.
// The OS half: a process handle on Windows, a process descriptor on POSIX.
ClientEnd awaitClientEnd(std::uint32_t pid, std::uint64_t creation, std::chrono::milliseconds limit);

// Whether the start goes on: true when nothing was asked or the previous
// client is gone, false when the switch is malformed, the client did not end
// within `limit` or could not be asked about (the start then ends with code 1).
bool waitForPreviousClient(const QStringList &arguments, std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace tavrin::host
