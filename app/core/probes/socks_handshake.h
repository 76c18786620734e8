#pragma once

#include "probe_socket.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tavrin {

// The total length of a reply given its first bytes, or none while that is
// still open; throws when the bytes already show a refusal.
using SocksReplyLength = std::function<std::optional<qsizetype>(const QByteArray &received)>;

// Reads one SOCKS reply from `next` (which yields received pieces, none at
// the end of the stream). Throws a socket HttpTransportError "Invalid SOCKS5
// response" when more arrives than the reply's length, more than 262 bytes
// while the length is open, or the stream ends first.
QCoro::Task<QByteArray> _socksReply(std::function<QCoro::Task<std::optional<QByteArray>>()> next,
                                    SocksReplyLength expectedLength);

// The length of a CONNECT reply: decided by its fourth byte (address type),
// and for a domain name by the fifth. Throws "SOCKS5 connection refused" or
// "Invalid SOCKS5 address type".
std::optional<qsizetype> socksConnectReplyLength(const QByteArray &received);

// Asks the SOCKS5 proxy at the other end of `socket` for a tunnel to
// `host`:`port`, without authentication.
QCoro::Task<void> socksConnect(ProbeSocket &socket, QByteArray host, quint16 port);

} // namespace tavrin
