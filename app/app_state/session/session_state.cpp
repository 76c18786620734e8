#include "session_state.h"

namespace tavrin {

void SessionState::adopt(std::shared_ptr<ControllerApi> api, bool remembered)
{
    if (m_api && m_api != api)
        m_api->close();
    m_api = std::move(api);
    m_username = m_api->session()->username;
    m_sessionRemembered = remembered;
}

void SessionState::reset()
{
    m_api.reset();
    m_username.clear();
    m_sessionRemembered = false;
    m_copyingSubscription.reset();
}

} // namespace tavrin
