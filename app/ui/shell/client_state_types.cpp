/*
 * Hands objects owned by C++ to QML singletons through dynamic properties of the engine:
 * provideTo() stores a pointer and create() reads it back when QML asks for the singleton.
 * provideTo() must therefore run before the first screen uses it.
 */
#include "client_state_types.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace tavrin {

namespace {

const char *const engineStateKey = "tavrinVpnState";
const char *const engineUpdatesKey = "tavrinSoftwareUpdates";

} // namespace

void QmlVpnState::provideTo(QQmlEngine &engine, VpnState &state)
{
    engine.setProperty(engineStateKey, QVariant::fromValue(&state));
}

VpnState *QmlVpnState::create(QQmlEngine *engine, QJSEngine *)
{
    auto *state = engine->property(engineStateKey).value<VpnState *>();
    // Keeps the engine from deleting an object it did not make.
    if (state)
        QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

void QmlSoftwareUpdates::provideTo(QQmlEngine &engine, SoftwareUpdates &updates)
{
    engine.setProperty(engineUpdatesKey, QVariant::fromValue(&updates));
}

SoftwareUpdates *QmlSoftwareUpdates::create(QQmlEngine *engine, QJSEngine *)
{
    if (auto *updates = engine->property(engineUpdatesKey).value<SoftwareUpdates *>()) {
        QJSEngine::setObjectOwnership(updates, QJSEngine::CppOwnership);
        return updates;
    }
    return new SoftwareUpdates({});
}

} // namespace tavrin
