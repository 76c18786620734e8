/*
 * Names the ways to connect and the phases of a connection.
 */
#pragma once

namespace tavrin {

enum class ConnectionMode { localProxy, systemProxy, pac, tunnel };

enum class ConnectionPhase { disconnected, authorizing, preparing, connecting, verifying, connected, stopping, failed };

} // namespace tavrin
