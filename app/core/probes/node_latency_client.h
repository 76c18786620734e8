#pragma once

#include "probe_exchange.h"

#include <QHostAddress>

#include <memory>

namespace tavrin {

// The client for latency samples through a core instance's local mixed
// inbound on 127.0.0.1:`port`: every connection is a SOCKS5 tunnel to the
// latency probe host, verified by TLS as usual, and one idle tunnel is kept
// for the next exchange.
std::unique_ptr<ProbeClient> createNodeLatencyClient(Clock &clock, quint16 port);

// The same over the SOCKS5 proxy at `address`:`port`. Only
// https://<latency probe host>:443 is reached; any other address throws
// HttpTransportError (other) "Unexpected node probe destination: <url>".
// Opening a tunnel (TCP, SOCKS5, TLS) may take 4 seconds.
std::unique_ptr<ProbeClient> _socksProbeClient(Clock &clock, QHostAddress address, quint16 port);

} // namespace tavrin
