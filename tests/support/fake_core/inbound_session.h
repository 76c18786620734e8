#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

class QTcpSocket;

namespace tavrin::test {

class CoreContext;
struct ProxyRequest;

// One client connection on a local listener of the stand-in core: reads an
// HTTP or SOCKS5 proxy request ("mixed" tells them apart by the first byte,
// 0x05 being SOCKS), routes it, opens the outbound and, once that stands,
// answers success and hands both connections to a relay. A failed outbound
// closes the client connection, after a 502 for HTTP; "blocked" closes it
// at once. Deletes itself when done.
class InboundSession : public QObject {
public:
    InboundSession(QTcpSocket *client, QString inboundTag, QString protocol, CoreContext &context);

private:
    enum class Stage { detect, http, socksGreeting, socksRequest, routed, closing };

    // Past reading the request: either waiting for the outbound or closing.
    bool requestTaken() const { return m_stage == Stage::routed || m_stage == Stage::closing; }

    void readClient();
    bool advance();
    void route(const ProxyRequest &request);
    void outboundOpened(const ProxyRequest &request, QTcpSocket *upstream, const nlohmann::json &outbound);
    void fail();
    void closeClient();

    QTcpSocket *m_client;
    QString m_inboundTag;
    CoreContext &m_context;
    Stage m_stage;
    bool m_socks = false;
    QByteArray m_buffer;
};

} // namespace tavrin::test
