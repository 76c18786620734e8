#pragma once

#include "test_ca.h"
#include "test_https_server.h"

#include <QMap>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tavrin::test {

// How the trace endpoint answers.
struct TraceAnswer {
    int status = 200;
    QByteArray country = "US";
    bool withLoc = true;
    std::optional<QByteArray> ip; // the connection's peer address when not given
    qsizetype paddedTo = 0;       // when set, a filler line makes the body exactly this long
    bool cutShort = false;        // the connection closes after five bytes of the body
    bool hang = false;
};

// How the latency endpoint answers one request.
struct LatencyAnswer {
    int status = 204;
    QByteArray body;                    // announced by its content length, even on a 204
    std::chrono::milliseconds delay{0}; // real time before the answer
    bool hang = false;
};

// How the download endpoint answers.
struct DownloadAnswer {
    enum class Shape {
        exact,            // the bytes asked for, with their length
        wrongLength,      // announces one byte more, sends the head only and stays open
        noLength,         // the bytes asked for without a length; the body runs to the close
        noLengthOneShort, // one byte less, without a length, then the close
        oneByteTooMany,   // one byte more without a length, and the connection stays open
    };
    Shape shape = Shape::exact;
    bool hang = false;
};

// One loopback TLS server playing the three public probe endpoints:
// "/cdn-cgi/trace", "/generate_204" and "/__down?bytes=N". Its certificate
// names the build's exit-probe, latency-probe and download-test hosts, so a
// tunnel that maps those names to port() reaches it with TLS verified.
class ProbeServer {
public:
    explicit ProbeServer(Issuer issuer = Issuer::testAuthority);

    quint16 port() const { return m_server.port(); }
    TestHttpsServer &server() { return m_server; }
    // The host names of the build's probe endpoints.
    static QStringList hostNames();

    TraceAnswer trace;
    QList<LatencyAnswer> latencyAnswers; // one per request in order, then a plain 204
    DownloadAnswer download;
    // Per exit address (the peer a request comes from, so per fake node):
    // real time before a plain 204, and the rate in bytes per second at which
    // an exact download is sent, in twentieths every 50 ms.
    QMap<QString, std::chrono::milliseconds> latencyDelayByExit;
    QMap<QString, qint64> downloadRateByExit;

private:
    ScriptedResponse answer(const RecordedRequest &request);
    ScriptedResponse traceResponse(const RecordedRequest &request) const;
    ScriptedResponse latencyResponse(const RecordedRequest &request);
    ScriptedResponse downloadResponse(const RecordedRequest &request) const;

    TestHttpsServer m_server;
};

} // namespace tavrin::test
