#pragma once

#include <QObject>

#include <chrono>

namespace tavrin {
class VpnState;
}

namespace tavrin::host {

// When the user's session ends (Windows signs out or shuts down, the session
// manager quits the client) while a connection runs, the system proxy or PAC
// goes back to what it was and the core stops before the process ends, or
// the user's next session would point at a dead port.
class EndOfSession : public QObject {
    Q_OBJECT
public:
    // `state` outlives this object; `limit` bounds the clean-up, measured
    // by the state's clock.
    explicit EndOfSession(VpnState &state, std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Whether ending now needs time: the core runs for a connection or a test.
    bool needsTime() const;
    // Stops the node tests and disconnects, and returns once that is done or
    // `limit` passed; at most once per process, later calls return at once.
    // Runs a local event loop: the session is ending and the system waits
    // for this call to return, so nothing else may come first.
    void endNow();

private:
    VpnState &m_state;
    std::chrono::milliseconds m_limit;
    bool m_ended = false;
};

} // namespace tavrin::host
