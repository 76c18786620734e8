/*
 * Opens a SOCKS5 tunnel over a connected ProbeSocket in two rounds: a greeting that offers no
 * authentication, then the connect request. _socksReply gathers chunks until a length function
 * says the reply is complete. Any refusal or malformed reply throws a socket error.
 */
#include "socks_handshake.h"

#include <support/http_client.h>

namespace tavrin {

namespace {

// The longest valid reply: 7 fixed bytes and a name of up to 255.
constexpr qsizetype longestOpenReply = 262;

[[noreturn]] void failSocks(const char *text)
{
    throw HttpTransportError(HttpTransportError::Kind::socket, QString::fromLatin1(text));
}

QByteArray connectRequest(const QByteArray &host, quint16 port)
{
    QByteArray request("\x05\x01\x00\x03", 4);
    // The length is a single byte, so `host` must not exceed 255 bytes.
    request += char(host.size());
    request += host;
    // High byte first: port 443 is sent as 1 and 187.
    request += char(port >> 8);
    request += char(port & 0xff);
    return request;
}

} // namespace

QCoro::Task<QByteArray> _socksReply(std::function<QCoro::Task<std::optional<QByteArray>>()> next,
                                    SocksReplyLength expectedLength)
{
    QByteArray buffer;
    while (true) {
        const auto chunk = co_await next();
        if (!chunk)
            failSocks("Invalid SOCKS5 response");
        buffer += *chunk;
        const auto length = expectedLength(buffer);
        // The reply must end exactly at its length; surplus bytes are refused, as this buffer
        // could not hand them on to the next reader.
        if (length && buffer.size() == *length)
            co_return buffer;
        if ((length && buffer.size() > *length) || (!length && buffer.size() > longestOpenReply))
            failSocks("Invalid SOCKS5 response");
    }
}

std::optional<qsizetype> socksConnectReplyLength(const QByteArray &received)
{
    if (received.size() < 4)
        return std::nullopt;
    if (!received.startsWith(QByteArray("\x05\x00\x00", 3)))
        failSocks("SOCKS5 connection refused");
    switch (received[3]) {
    case 1:
        // 4 bytes of head, 4 of IPv4 address and 2 of port; IPv6 has 16 address bytes and so gives
        // 22.
        return 10;
    case 4:
        return 22;
    case 3:
        if (received.size() < 5)
            return std::nullopt;
        // Head, length byte, name and port: a name of 11 bytes gives 18. The unsigned cast keeps
        // lengths above 127 from turning negative where char is signed.
        return 7 + qsizetype(quint8(received[4]));
    default:
        failSocks("Invalid SOCKS5 address type");
    }
}

QCoro::Task<void> socksConnect(ProbeSocket &socket, QByteArray host, quint16 port)
{
    const auto next = [&socket] { return socket.read(); };
    socket.write(QByteArray("\x05\x01\x00", 3));
    const QByteArray greeting = co_await _socksReply(next, [](const QByteArray &) { return qsizetype(2); });
    if (greeting != QByteArray("\x05\x00", 2))
        failSocks("SOCKS5 negotiation failed");
    socket.write(connectRequest(host, port));
    co_await _socksReply(next, &socksConnectReplyLength);
}

} // namespace tavrin
