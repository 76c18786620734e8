#pragma once

#include "run_task.h"

#include <support/clock.h>
#include <support/http_client.h>

#include <QUrl>

namespace tavrin::test {

// The status of a GET of `url` through the HTTP proxy on loopback `port`,
// or -1 when no answer head arrived within 5 s.
inline int statusThrough(quint16 port, const QString &url)
{
    using namespace std::chrono_literals;
    HttpClient client(systemClock(), ProxyChoice::loopbackHttpProxy, port);
    try {
        auto exchange = client.start({"GET", QUrl(url), {}, {}});
        runTask(exchange->waitForHead(5s, 5s));
        return exchange->status();
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace tavrin::test
