#pragma once

#include <support/clock.h>

#include <QCoroTask>
#include <QList>
#include <QtGlobal>

namespace tavrin {

// A port the system reports free on 127.0.0.1 right now: bound with port 0,
// read back and released. Throws std::runtime_error when nothing can be bound.
quint16 freeLoopbackPort();

// A free loopback port that is none of `taken`. The system may hand out a
// released port again at once, so it asks again (a bounded number of times).
quint16 freeLoopbackPortOtherThan(const QList<quint16> &taken);

// Whether `port` can be bound on 127.0.0.1 right now, checked the way
// freeLoopbackPort finds its ports: bound and released at once.
bool loopbackPortFree(quint16 port);

// How long a readiness probe may wait for a loopback connection.
inline constexpr Milliseconds portProbeLimit{150};

enum class PortAnswer { accepted, refused, silent };

// How 127.0.0.1:`port` answers a TCP connection within `portProbeLimit` on
// `clock`: accepted (the connection is dropped at once), refused (nothing
// listens), or silent (any other failure, or no answer in time).
QCoro::Task<PortAnswer> probeLoopbackPort(Clock &clock, quint16 port);

// Whether the port accepted a connection, as above.
QCoro::Task<bool> loopbackPortAccepts(Clock &clock, quint16 port);

} // namespace tavrin
