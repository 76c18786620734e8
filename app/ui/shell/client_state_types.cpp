#include "client_state_types.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace tavrin {

namespace {

const char *const engineStateKey = "tavrinVpnState";

} // namespace

void QmlVpnState::provideTo(QQmlEngine &engine, VpnState &state)
{
    engine.setProperty(engineStateKey, QVariant::fromValue(&state));
}

VpnState *QmlVpnState::create(QQmlEngine *engine, QJSEngine *)
{
    auto *state = engine->property(engineStateKey).value<VpnState *>();
    if (state)
        QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace tavrin
