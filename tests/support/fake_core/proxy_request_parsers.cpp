/*
 * Turns the bytes a client has sent so far into a destination, for HTTP proxy requests and for the
 * SOCKS5 greeting and request. The parsers keep no state and leave the buffer alone, so while a
 * result is incomplete a caller can append more bytes and parse again from the start. Bytes behind
 * a parsed request are returned in early, so that they are not lost. For SOCKS, the greeting's
 * length has to be removed from the buffer before the request is parsed.
 */
#include "proxy_request_parsers.h"

#include <QHostAddress>
#include <QList>
#include <QUrl>
#include <QtEndian>

namespace tavrin::test {
namespace {

using Status = ParsedRequest::Status;

ParsedRequest invalid()
{
    return ParsedRequest{Status::invalid, {}};
}

// "host:port" or "[v6]:port".
bool splitAuthority(const QByteArray &authority, ProxyRequest &request)
{
    // The last colon separates the port, so [::1]:443 splits into [::1] and 443 despite the colons
    // in the address. A colon at index 0 means there is no host.
    const qsizetype colon = authority.lastIndexOf(':');
    if (colon <= 0)
        return false;
    QByteArray host = authority.left(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    request.host = QString::fromLatin1(host);
    request.port = authority.mid(colon + 1).toInt(&ok);
    return ok && !host.isEmpty() && request.port > 0 && request.port < 65536;
}

// Origin form of an absolute-form request head, without the proxy's own
// header, as a proxy forwards it.
QByteArray originFormHead(const QList<QByteArray> &lines, const QByteArray &method, const QUrl &url,
                          const QByteArray &version)
{
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head = method + ' ' + path + ' ' + version + "\r\n";
    for (qsizetype index = 1; index < lines.size(); ++index) {
        if (!lines[index].toLower().startsWith("proxy-connection:"))
            head += lines[index] + "\r\n";
    }
    return head + "\r\n";
}

} // namespace

ParsedRequest parseHttpProxyRequest(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return {};
    // Splitting at line feeds leaves a carriage return on the lines, which trimmed() removes
    // below.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    QList<QByteArray> trimmed;
    for (const QByteArray &line : lines)
        trimmed.append(line.trimmed());
    const QList<QByteArray> parts = trimmed.first().split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1."))
        return invalid();
    ParsedRequest parsed{Status::complete, {}};
    const QByteArray rest = buffer.mid(end + 4);
    if (parts[0] == "CONNECT") {
        parsed.request.early = rest;
        return splitAuthority(parts[1], parsed.request) ? parsed : invalid();
    }
    const QUrl url(QString::fromLatin1(parts[1]), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return invalid();
    parsed.request.host = url.host();
    parsed.request.port = url.port(80);
    parsed.request.tunnel = false;
    parsed.request.early = originFormHead(trimmed, parts[0], url, parts[2]) + rest;
    return parsed;
}

SocksGreeting parseSocksGreeting(const QByteArray &buffer)
{
    if (buffer.size() < 2)
        return {};
    if (buffer[0] != 0x05)
        return SocksGreeting{0, false, true};
    // Two fixed bytes plus one per offered method: 05 02 00 02 takes 4 bytes and is acceptable, as
    // method 0 is among them.
    const qsizetype length = 2 + static_cast<unsigned char>(buffer[1]);
    if (buffer.size() < length)
        return {};
    return SocksGreeting{length, buffer.mid(2, length - 2).contains('\0'), false};
}

ParsedRequest parseSocksRequest(const QByteArray &buffer)
{
    // Five bytes are needed because the fifth, bytes[4], is the name's length when the address
    // type is 0x03.
    if (buffer.size() < 5)
        return {};
    if (buffer[0] != 0x05 || buffer[1] != 0x01 || buffer[2] != 0x00)
        return invalid();
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.constData());
    qsizetype addressLength = 0;
    switch (bytes[3]) {
    case 0x01:
        addressLength = 4;
        break;
    case 0x03:
        // A name is preceded by its own length byte, hence the extra 1: example.com has 11
        // characters, so the address takes 12 bytes and the whole request 4 + 12 + 2 = 18.
        addressLength = 1 + bytes[4];
        break;
    case 0x04:
        addressLength = 16;
        break;
    default:
        return invalid();
    }
    const qsizetype length = 4 + addressLength + 2;
    if (buffer.size() < length)
        return {};
    ParsedRequest parsed{Status::complete, {}};
    if (bytes[3] == 0x01)
        parsed.request.host = QHostAddress(qFromBigEndian<quint32>(bytes + 4)).toString();
    else if (bytes[3] == 0x04)
        parsed.request.host = QHostAddress(bytes + 4).toString();
    else
        parsed.request.host = QString::fromLatin1(buffer.mid(5, bytes[4]));
    // The port is big-endian: 0x01 0xBB gives 1 * 256 + 187 = 443.
    parsed.request.port = (bytes[length - 2] << 8) | bytes[length - 1];
    parsed.request.early = buffer.mid(length);
    return parsed;
}

QByteArray socksSuccessReply()
{
    return QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
}

QByteArray socksFailureReply()
{
    return QByteArray("\x05\x01\x00\x01\x00\x00\x00\x00\x00\x00", 10);
}

} // namespace tavrin::test
