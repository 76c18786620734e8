#include "connection_state.h"

namespace tavrin {

void ConnectionState::reset()
{
    m_activeNode.reset();
    if (m_mode == ConnectionMode::tunnel)
        m_mode = m_modeBeforeTunnel;
}

} // namespace tavrin
