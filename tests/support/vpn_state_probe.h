#pragma once

#include <app_state/vpn_state.h>

namespace tavrin {

// Puts a client state, through its flows, where no operation of a test can
// yet (a connection, a failed node test, a notice to keep), and runs the
// steps the tests drive on their own.
struct VpnStateProbe {
    static ConnectionState &connection(VpnState &state) { return state.flows().connection; }
    static MeasurementState &measurements(VpnState &state) { return state.flows().measurements; }
    static void setNotice(VpnState &state, QString text) { state.flows().context.setNotice(std::move(text)); }
    // The node-test engine, with the session's device and a grant
    // cancellation set of its own.
    static QCoro::Task<OrderedMap<QString, MeasuredCandidate>>
    measureCandidates(VpnState &state, QList<NodeEntry> candidates, MeasurementDriver driver,
                      std::shared_ptr<ControllerApi> api, bool quick, CandidateRunOptions options)
    {
        return state.flows().engine._measureCandidates(
            std::move(candidates), std::move(driver), std::move(api), state.session().deviceId().value_or(QString()),
            std::make_shared<GrantCancellationSet>(), [] { return true; }, quick, std::move(options));
    }
    static Milliseconds allTestDeadline(int count) { return MeasurementEngine::_allTestDeadline(count); }
    // The candidate loop the automatic connection runs, with the grants its
    // tests obtained.
    static QCoro::Task<void> connectCandidates(VpnState &state, QList<NodeEntry> candidates,
                                               std::optional<int> automaticAttempt,
                                               QHash<QString, ProxyProfile> testedProfiles = {})
    {
        return state.flows().connect._connectCandidates(std::move(candidates), automaticAttempt,
                                                        std::move(testedProfiles));
    }
};

} // namespace tavrin
