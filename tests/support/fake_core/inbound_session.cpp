/*
 * Drives one client connection through a small state machine. Incoming bytes collect in a buffer,
 * and steps are taken until more input is needed or the request is complete. The request is then
 * routed and dialled asynchronously, ending either in a relay that takes over both sockets or in a
 * closed client. The stage also decides who deletes the session when the client disconnects.
 */
#include "inbound_session.h"

#include "core_context.h"
#include "outbound_dial.h"
#include "proxy_request_parsers.h"

#include <QPointer>
#include <QTcpSocket>

namespace tavrin::test {
using Json = nlohmann::json;

InboundSession::InboundSession(QTcpSocket *client, QString inboundTag, QString protocol, CoreContext &context)
    : m_client(client), m_inboundTag(std::move(inboundTag)), m_context(context)
{
    m_client->setParent(this);
    m_stage = protocol == QLatin1String("socks") ? Stage::socksGreeting
        : protocol == QLatin1String("http")      ? Stage::http
                                                 : Stage::detect;
    connect(m_client, &QTcpSocket::readyRead, this, &InboundSession::readClient);
    // While the outbound is being opened the session must outlive the
    // client; otherwise it ends with it, after its last answer was written.
    connect(m_client, &QTcpSocket::disconnected, this, [this] {
        if (m_stage != Stage::routed)
            deleteLater();
    });
    // Bytes may have arrived before readyRead was connected, and no further signal would announce
    // them.
    readClient();
}

void InboundSession::readClient()
{
    // Once routed, what the client sends waits in the socket for the relay.
    if (requestTaken())
        return;
    m_buffer += m_client->readAll();
    // One read can hold several steps, such as a SOCKS greeting with its request, so stepping
    // continues without waiting for another signal.
    while (!requestTaken() && advance()) {
    }
}

// One step of the request; false while more bytes are needed.
bool InboundSession::advance()
{
    if (m_stage == Stage::detect) {
        if (m_buffer.isEmpty())
            return false;
        // The byte is only looked at and stays in the buffer, because the chosen parser needs it
        // too.
        m_stage = m_buffer[0] == 0x05 ? Stage::socksGreeting : Stage::http;
        return true;
    }
    if (m_stage == Stage::socksGreeting) {
        m_socks = true;
        const SocksGreeting greeting = parseSocksGreeting(m_buffer);
        if (greeting.invalid || (greeting.length > 0 && !greeting.acceptable)) {
            // 0xff tells a SOCKS5 client that none of its methods is acceptable; the 0x00 sent
            // further down selects no authentication. The explicit length keeps that zero byte in
            // the reply.
            m_client->write(QByteArray("\x05\xff", 2));
            closeClient();
            return false;
        }
        if (greeting.length == 0)
            return false;
        // Removes just the greeting, so request bytes that came along with it are kept for the
        // next step.
        m_buffer.remove(0, greeting.length);
        m_client->write(QByteArray("\x05\x00", 2));
        m_stage = Stage::socksRequest;
        return true;
    }
    const ParsedRequest parsed = m_socks ? parseSocksRequest(m_buffer) : parseHttpProxyRequest(m_buffer);
    if (parsed.status == ParsedRequest::Status::incomplete)
        return false;
    // Set before routing, so that a client disconnecting during the dial does not delete the
    // session. The failure paths replace it with closing.
    m_stage = Stage::routed;
    if (parsed.status == ParsedRequest::Status::invalid)
        fail();
    else
        route(parsed.request);
    return false;
}

void InboundSession::route(const ProxyRequest &request)
{
    const QString &answer = m_context.script().run.tunnelAnswer;
    if (answer == QLatin1String("close"))
        return closeClient();
    if (answer == QLatin1String("502"))
        return fail();
    const Json *outbound = m_context.outboundFor(m_inboundTag, request);
    if (!outbound || outbound->value("protocol", "") == "blackhole")
        return closeClient();
    const QPointer<InboundSession> alive(this);
    const Json chosen = *outbound;
    dialOutbound(chosen, request, m_context.script().hosts, [this, alive, request, chosen](QTcpSocket *upstream) {
        // With the session gone nobody would take over the new socket, so it is deleted here.
        if (!alive) {
            delete upstream;
            return;
        }
        if (!upstream)
            return fail();
        outboundOpened(request, upstream, chosen);
    });
}

void InboundSession::outboundOpened(const ProxyRequest &request, QTcpSocket *upstream, const Json &outbound)
{
    // The answer is written before the relay starts, so it precedes any upstream bytes. A plain
    // HTTP request gets none here.
    if (m_socks)
        m_client->write(socksSuccessReply());
    else if (request.tunnel)
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    auto *relay = new SocketRelay(m_client, upstream, m_context.counterFor(outbound));
    m_context.startRelay(relay, request.early);
    m_client = nullptr;
    // The relay must own the client socket by the time this takes effect, because deleting the
    // session deletes its remaining children.
    deleteLater();
}

// The request could not be served: HTTP clients get a 502, SOCKS clients
// the general failure.
void InboundSession::fail()
{
    if (m_socks)
        m_client->write(socksFailureReply());
    else
        m_client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    closeClient();
}

void InboundSession::closeClient()
{
    // The stage changes first, since the disconnected signal may fire inside disconnectFromHost
    // and its handler deletes the session only when not routed.
    m_stage = Stage::closing;
    m_client->disconnectFromHost();
    // A socket already unconnected sends no further signal, so the session is deleted here. A
    // second deleteLater does no harm.
    if (m_client->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

} // namespace tavrin::test
