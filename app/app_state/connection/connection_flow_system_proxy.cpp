// Putting back the Windows proxy settings this client switched: when the
// user asks for it, and at start-up after a run that ended without its
// clean-up (its core died with it, so the port it pointed at is dead).
#include "connection_flow.h"

#include <model/failures/failure_text.h>
#include <model/texts/connection_texts.h>

namespace tavrin {

QCoro::Task<void> ConnectionFlow::recoverSystemProxy()
{
    // Only between connections: no connection is up and none is being made
    // or waiting for a reconnect.
    if (m_context.disposed() || m_connection.phase() == ConnectionPhase::connected || connecting())
        co_return;
    const AwaitGuard guard = m_context.untilDisposed();
    const auto recovered = co_await settle(m_core.recoverProxy());
    if (!guard.current())
        co_return;
    if (recovered.ok())
        m_context.setNotice(std::nullopt);
    else
        m_context.setNotice(failureText(recovered.failure()));
    m_context.notify();
}

QCoro::Task<void> ConnectionFlow::recoverLeftoverProxy()
{
    const AwaitGuard guard = m_context.untilDisposed();
    auto recovered = co_await settle(m_core.recoverLeftoverProxy());
    if (!guard.current())
        co_return;
    if (!recovered.ok())
        m_context.setNotice(failureText(recovered.failure()));
    else if (recovered.value())
        m_context.setNotice(leftoverProxyRestoredText());
}

} // namespace tavrin
