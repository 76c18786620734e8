#pragma once

#include <QTcpServer>

namespace tavrin::test {

class CoreContext;

// The core's metrics listener: GET /debug/vars answers
// {"stats":{"outbound":{"proxy":{"uplink":U,"downlink":D}}}} with the bytes
// carried through the node so far (or, scripted, text that is not JSON);
// anything else gets a 404. One answer per connection.
class MetricsListener : public QTcpServer {
public:
    explicit MetricsListener(CoreContext &context);

private:
    void answer(QTcpSocket *socket);

    CoreContext &m_context;
};

} // namespace tavrin::test
