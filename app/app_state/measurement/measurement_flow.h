#pragma once

#include "measurement_engine.h"
#include "measurement_state.h"

#include <app_state/connection/connection_flow.h>
#include <app_state/connection/connection_state.h>
#include <app_state/flow_context.h>
#include <app_state/session/catalog_state.h>
#include <app_state/session/session_state.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tavrin {

// The node tests the user starts, their stop, what the screens ask about
// results, and the automatic connection, which tests every eligible node and
// hands the best ones to the connect flow. Both run on the engine.
class MeasurementFlow {
public:
    // The states, the engine and the connect flow must outlive the flow.
    MeasurementFlow(const FlowContext &context, const SessionState &session, const CatalogState &catalog,
                    ConnectionState &connection, MeasurementState &measurements, MeasurementEngine &engine,
                    ConnectionFlow &connect);

    // A user run tests the given nodes that can be tested at all (one node:
    // a full test with download); it does nothing while another run is current.
    QCoro::Task<void> measureNodes(QList<NodeEntry> nodes);
    // Tests every catalog node (exit checks only, a few at a time).
    QCoro::Task<void> measureAllNodes();
    // Stops the user's run and waits until its tests are confirmed gone; an
    // automatic run is stopped by disconnecting.
    QCoro::Task<void> stopMeasurements();

    // What a node's card shows: pending while queued, skipped for a node that
    // cannot be tested on its own.
    DirectTestStatus nodeTestStatus(const NodeEntry &node) const;
    // How the node's last test ended, or pending.
    DirectTestStatus directTestStatus(const QString &nodeId) const;
    // When the node's last test ended, failed or passed.
    std::optional<QDateTime> lastMeasurementAt(const QString &nodeId) const;
    // The running download speed shown for the node, in Mbit/s.
    std::optional<double> liveSpeedFor(const QString &nodeId) const;
    // The node is being tested now.
    bool isMeasuringNode(const QString &nodeId) const;
    // A session and quota left.
    bool canMeasure() const;
    // An automatic connection run owns the connection and is still testing.
    bool testingAutomatically() const;

    // The automatic button: tests every eligible node at once with the quick
    // limits, ranks those that passed and connects to the best one that
    // proves its exit, falling back down the ranking. One connection
    // generation carries the whole run, so anything newer ends it.
    QCoro::Task<void> connectAutomatically();

private:
    // A user run over `nodes`, within its deadline.
    QCoro::Task<void> _measureNodes(QList<NodeEntry> nodes, bool all);
    // A user run may start now.
    bool _measurementAllowed(bool all) const;
    // The user's run that `done` ends is still the one running, in `api`'s session.
    bool _manualRunCurrent(const std::shared_ptr<Completion<void>> &done,
                           const std::shared_ptr<ControllerApi> &api) const;
    // The engine failed the whole run with `failure`.
    QCoro::Task<void> _endManualRun(std::shared_ptr<Completion<void>> done, std::exception_ptr failure);
    // Clears the run of `done` once its stop is confirmed.
    QCoro::Task<void> _finishManualRun(std::shared_ptr<Completion<void>> done);
    // Every node still queued fails with `text`.
    void _failQueuedTests(const QString &text);
    // Stops the user's run: its grant requests and tests are cancelled and
    // its waiting candidates end without a result.
    void _cancelManualMeasurement();
    // Waits (12 s at most) until every test is gone, then settles `stop`.
    QCoro::Task<void> _confirmMeasurementStop(Completion<void> stop);

    // The automatic connection may test and use `node`.
    bool _eligibleForAutomatic(const NodeEntry &node) const;
    // The eligible catalog nodes, each once.
    QList<NodeEntry> _automaticCandidates() const;
    // Refreshes the catalog (and the usage) for at most 6 s each; only an
    // ended session (401) is passed on, other failures are ignored.
    QCoro::Task<void> _refreshAutomaticData(std::shared_ptr<ControllerApi> api, bool includeUsage = false);
    // The automatic run of generation `run`: refresh, test, rank, connect.
    QCoro::Task<void> _automaticSteps(std::shared_ptr<ControllerApi> api, int run,
                                      std::shared_ptr<GrantCancellationSet> cancellations);
    // Clears what the automatic run of generation `run` left.
    void _finishAutomaticRun(int run, const std::shared_ptr<GrantCancellationSet> &cancellations);

    const FlowContext &m_context;
    const SessionState &m_session;
    const CatalogState &m_catalog;
    ConnectionState &m_connection;
    MeasurementState &m_measurements;
    MeasurementEngine &m_engine;
    ConnectionFlow &m_connect;
};

} // namespace tavrin
