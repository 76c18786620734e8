#pragma once

#include <app_state/connection/connection_state.h>
#include <app_state/measurement/measurement_state.h>
#include <app_state/session/catalog_state.h>
#include <app_state/session/node_list_model.h>
#include <app_state/session/routing_state.h>
#include <app_state/session/session_state.h>
#include <app_state/update/software_updates.h>
#include <app_state/vpn_state.h>

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace tavrin {

// The client state's types as the screens' QML module names them. The state
// lives below the screens and knows nothing of QML, so it is registered here,
// as foreign types.
struct QmlVpnState {
    Q_GADGET
    QML_FOREIGN(tavrin::VpnState)
    QML_NAMED_ELEMENT(VpnState)
    QML_SINGLETON
public:
    // Makes `state` the client state that the screens loaded by `engine` see;
    // it must outlive the engine's screens.
    static void provideTo(QQmlEngine &engine, VpnState &state);
    // Called by the engine for the singleton: the state provided to it.
    static VpnState *create(QQmlEngine *engine, QJSEngine *);
};

// The software update as the screens name it; an engine that was given none
// sees one that offers no update.
struct QmlSoftwareUpdates {
    Q_GADGET
    QML_FOREIGN(tavrin::SoftwareUpdates)
    QML_NAMED_ELEMENT(SoftwareUpdates)
    QML_SINGLETON
public:
    // Makes `updates` the one the screens loaded by `engine` see; it must
    // outlive the engine's screens.
    static void provideTo(QQmlEngine &engine, SoftwareUpdates &updates);
    // Called by the engine for the singleton: the one provided to it, or a
    // new one that offers no update, owned by the engine.
    static SoftwareUpdates *create(QQmlEngine *engine, QJSEngine *);
};

struct QmlSessionState {
    Q_GADGET
    QML_FOREIGN(tavrin::SessionState)
    QML_NAMED_ELEMENT(SessionState)
    QML_UNCREATABLE("The session belongs to the client state")
};

struct QmlCatalogState {
    Q_GADGET
    QML_FOREIGN(tavrin::CatalogState)
    QML_NAMED_ELEMENT(CatalogState)
    QML_UNCREATABLE("The catalog belongs to the client state")
};

struct QmlNodeListModel {
    Q_GADGET
    QML_FOREIGN(tavrin::NodeListModel)
    QML_NAMED_ELEMENT(NodeListModel)
    QML_UNCREATABLE("The node list belongs to the client state")
};

struct QmlRoutingState {
    Q_GADGET
    QML_FOREIGN(tavrin::RoutingState)
    QML_NAMED_ELEMENT(RoutingState)
    QML_UNCREATABLE("The routing policy belongs to the client state")
};

struct QmlConnectionState {
    Q_GADGET
    QML_FOREIGN(tavrin::ConnectionState)
    QML_NAMED_ELEMENT(ConnectionState)
    QML_UNCREATABLE("The connection belongs to the client state")
};

struct QmlMeasurementState {
    Q_GADGET
    QML_FOREIGN(tavrin::MeasurementState)
    QML_NAMED_ELEMENT(MeasurementState)
    QML_UNCREATABLE("Test results belong to the client state")
};

} // namespace tavrin
