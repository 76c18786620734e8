#pragma once

#include <core_script_format.h>

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace tavrin::demo {

// While the client is connected, downloads a bounded amount through its local
// HTTP proxy now and then, so the dashboard's rates move. It finds the
// connection's core among the stand-in core's start records: a running
// instance with the local HTTP inbound (node tests have none).
class TrafficPump : public QObject {
public:
    using Records = std::function<QList<test::CoreStartRecord>()>;
    explicit TrafficPump(Records records, QObject *parent = nullptr);

private:
    void tick();
    std::optional<quint16> connectedProxyPort() const;
    QCoro::Task<void> download(quint16 proxyPort);

    Records m_records;
    QTimer m_timer;
    bool m_downloading = false;
};

} // namespace tavrin::demo
