#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin::host {

// The session-wide names that make one client per session.
inline const QString instanceLockName = QStringLiteral("Local\\QuorvelVelkVPN.Client");
inline const QString activationMessageName = QStringLiteral("QuorvelVelkVPN.Client.Activate");

// The lock only one client of the session holds: a named mutex on Windows, a
// locked file in the session's runtime folder on POSIX. Taken on
// construction, held until destruction.
class InstanceLock {
public:
    enum class State {
        acquired,      // this copy is the one client
        heldElsewhere, // another copy holds it (or may not be looked at)
        failed,        // the lock could not be checked at all
    };

    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    State state() const { return m_state; }
    // Lets go of the lock, for a copy that hands its start to the running one.
    void release();

private:
    std::intptr_t m_handle = 0;
    State m_state = State::failed;
};

// The running client's main window as a native id (on POSIX, a token for its
// activation socket), or none when no client window exists in this session.
std::optional<quintptr> findRunningWindow();

// Lets the process of `window` take the foreground and asks it to show its
// main window (the activation message; a line on the activation socket).
void activateRunningWindow(quintptr window);

// What the running client's presence reports from the system.
struct PresenceCalls {
    std::function<void()> activate;       // a later copy asks for the window
    std::function<void()> taskbarCreated; // the shell came back and lost every tray icon
    std::function<bool()> sessionEnding;  // the session may end: true asks for time to clean up
    std::function<void()> sessionEnded;   // the session ends now: clean up before returning
};

// What makes this client findable to later copies of the session while it
// lives: a hidden window of the fixed class and the client's title on
// Windows, which lets the activation message (and the shell's tray messages)
// through to an elevated client from an unelevated copy; a listening local
// socket on POSIX. The calls are made on the main thread.
class InstancePresence {
public:
    explicit InstancePresence(PresenceCalls calls);
    ~InstancePresence();
    InstancePresence(const InstancePresence &) = delete;
    InstancePresence &operator=(const InstancePresence &) = delete;

    // Whether later copies can find this one.
    bool listening() const;

    struct Native;

private:
    std::unique_ptr<Native> m_native;
};

// Hands the start to the running client: looks for its window `attempts`
// times `pause` apart (about 5 s); found, shows it and says so; not found,
// says the client is running or starting.
void activateExistingInstance(int attempts = 50, std::chrono::milliseconds pause = std::chrono::milliseconds(100));

// The single-instance check of the start: none when this copy is the one
// client and goes on (holding `lock`); otherwise the exit code, after the
// start was handed to the running client (0) or the check failed (1).
std::optional<int> claimSingleInstance(InstanceLock &lock);

} // namespace tavrin::host
