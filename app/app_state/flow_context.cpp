#include "flow_context.h"

#include <model/failures/api_failure.h>
#include <model/failures/failure_text.h>
#include <support/failure_as.h>

namespace tavrin {

bool FlowContext::invalidSession(const std::exception_ptr &error)
{
    const auto *api = failureAs<ApiFailure>(error);
    return api && api->status == 401;
}

void FlowContext::showFailure(const std::exception_ptr &failure) const
{
    setNotice(failureText(failure));
    notify();
}

std::function<void(std::exception_ptr)> FlowContext::failureRoute() const
{
    return [this, guard = lifetimeGuard()](std::exception_ptr failure) {
        if (guard.alive())
            showFailure(failure);
    };
}

AwaitGuard FlowContext::lifetimeGuard() const
{
    return AwaitGuard(&m_owner, [] { return true; });
}

AwaitGuard FlowContext::untilDisposed() const
{
    return AwaitGuard(&m_owner, [this] { return !m_disposed; });
}

AwaitGuard FlowContext::guardWhile(std::function<bool()> stillCurrent) const
{
    return AwaitGuard(&m_owner, std::move(stillCurrent));
}

bool FlowContext::sessionCurrent(const std::shared_ptr<ControllerApi> &client) const
{
    return m_session.api() == client && !m_session.sessionBusy() && !m_disposed;
}

AwaitGuard FlowContext::sessionGuard(std::shared_ptr<ControllerApi> client) const
{
    return AwaitGuard(&m_owner, [this, client = std::move(client)] { return sessionCurrent(client); });
}

bool FlowContext::connectionCurrent(const std::shared_ptr<ControllerApi> &client, int generation) const
{
    return m_connection.connectionGeneration() == generation && sessionCurrent(client);
}

AwaitGuard FlowContext::connectionGuard(std::shared_ptr<ControllerApi> client, int generation) const
{
    return AwaitGuard(&m_owner,
                      [this, client = std::move(client), generation] { return connectionCurrent(client, generation); });
}

} // namespace tavrin
