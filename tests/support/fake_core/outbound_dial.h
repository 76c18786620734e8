#pragma once

#include "route_matcher.h"

#include <nlohmann/json.hpp>

#include <functional>

class QObject;
class QTcpSocket;

namespace tavrin::test {

struct ProxyRequest;

// Opens the connection that carries `request` out through `outbound`:
// - "vless", the node: connects to its address, sends "<uuid> <host>
//   <port>\n" and waits for the node's "OK\n";
// - "freedom": connects to the destination itself, a name mapped through
//   `hosts` when it is there.
// `done` gets the connected socket (parentless, the caller's) or, on any
// failure (refusal, a node's other answer or close), nullptr. Any other
// protocol fails at once.
void dialOutbound(const nlohmann::json &outbound, const ProxyRequest &request, const HostsMap &hosts,
                  std::function<void(QTcpSocket *)> done);

} // namespace tavrin::test
