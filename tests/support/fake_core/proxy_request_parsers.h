#pragma once

#include <QByteArray>
#include <QString>

namespace tavrin::test {

// What a client asked a local proxy listener for.
struct ProxyRequest {
    QString host; // name or address literal, without brackets
    int port = 0;
    // HTTP CONNECT or SOCKS: the client waits for a success answer before
    // it sends anything. A plain HTTP request goes upstream as it is.
    bool tunnel = true;
    // Bytes for the destination before relaying starts: a plain request's
    // head rewritten to origin form, and whatever the client sent after it.
    QByteArray early;
};

struct ParsedRequest {
    enum class Status { incomplete, complete, invalid };
    Status status = Status::incomplete;
    ProxyRequest request;
};

// An HTTP proxy request: "CONNECT host:port" or an absolute-form request
// ("GET http://host[:port]/path"), from a buffer holding at least its head.
ParsedRequest parseHttpProxyRequest(const QByteArray &buffer);

// The SOCKS5 greeting: how many bytes it takes (0 while incomplete), and
// whether it offers "no authentication".
struct SocksGreeting {
    qsizetype length = 0;
    bool acceptable = false;
    bool invalid = false;
};
SocksGreeting parseSocksGreeting(const QByteArray &buffer);

// The SOCKS5 request after the greeting: CONNECT to an IPv4, domain or IPv6
// destination. Any other command is invalid.
ParsedRequest parseSocksRequest(const QByteArray &buffer);

// The SOCKS5 answers this stand-in sends: success with an IPv4 bound
// address, and the general failure.
QByteArray socksSuccessReply();
QByteArray socksFailureReply();

} // namespace tavrin::test
