#pragma once

#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

class CoreContext;

// The listeners of a running stand-in core: one per inbound ("http",
// "socks" or "mixed") on its listen address and port, and the metrics
// listener when the configuration asks for one.
class CoreListeners {
public:
    explicit CoreListeners(CoreContext &context);

    // Opens them all; false when one cannot listen (or its protocol is
    // unknown), as the real core then gives up.
    bool open();

private:
    bool openInbound(const nlohmann::json &inbound);
    bool openMetrics(const std::string &listen);

    CoreContext &m_context;
    std::vector<std::unique_ptr<QTcpServer>> m_servers;
};

} // namespace tavrin::test
