/*
 * Answers the probe requests of a loopback TLS server from settings a test can change between
 * requests. The handler picks an endpoint by path, and that endpoint's method turns its settings
 * and the request into one scripted response. The peer address matters throughout: it is the
 * default IP in a trace and the key for per-exit delays and download rates. Unknown paths get a
 * 404.
 */
#include "probe_server.h"

#include <build_settings.h>

#include <QUrlQuery>

#include <algorithm>

namespace tavrin::test {

ProbeServer::ProbeServer(Issuer issuer) : m_server(issueServerIdentity(hostNames(), issuer))
{
    m_server.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

QStringList ProbeServer::hostNames()
{
    return {QString::fromUtf8(build::exitProbeHost), QString::fromUtf8(build::latencyProbeHost),
            QString::fromUtf8(build::downloadTestHost)};
}

ScriptedResponse ProbeServer::answer(const RecordedRequest &request)
{
    if (request.path == "/cdn-cgi/trace")
        return traceResponse(request);
    if (request.path == "/generate_204")
        return latencyResponse(request);
    // The question mark is part of the match, so a download path without a query gets the 404.
    if (request.path.startsWith("/__down?"))
        return downloadResponse(request);
    ScriptedResponse notFound;
    notFound.status = 404;
    return notFound;
}

ScriptedResponse ProbeServer::traceResponse(const RecordedRequest &request) const
{
    if (trace.hang)
        return ScriptedResponse::silent();
    const QByteArray ip = trace.ip.value_or(request.peerAddress.toUtf8());
    QByteArray body = "fl=x\nh=" + request.headers.value("host") + "\nip=" + ip + "\nts=1\n";
    if (trace.withLoc)
        body += "loc=" + trace.country + "\n";
    // The 5 covers "pad=" and the newline: a 40-byte body padded to 100 gets 55 filler bytes. This
    // needs paddedTo to be at least 5 above the body's size.
    if (trace.paddedTo > 0)
        body += "pad=" + QByteArray(trace.paddedTo - body.size() - 5, 'x') + "\n";
    ScriptedResponse response;
    response.status = trace.status;
    response.headers = {{"content-type", "text/plain"}};
    response.body = body;
    if (trace.cutShort)
        response.dropAfterBodyBytes = 5;
    return response;
}

ScriptedResponse ProbeServer::latencyResponse(const RecordedRequest &request)
{
    LatencyAnswer answer;
    // A queued answer is used up by one request and ignores the per-exit delay, which applies only
    // once the queue is empty.
    if (!latencyAnswers.isEmpty())
        answer = latencyAnswers.takeFirst();
    else
        answer.delay = latencyDelayByExit.value(request.peerAddress, answer.delay);
    if (answer.hang)
        return ScriptedResponse::silent();
    ScriptedResponse response;
    response.status = answer.status;
    response.body = answer.body;
    response.headDelay = answer.delay;
    return response;
}

ScriptedResponse ProbeServer::downloadResponse(const RecordedRequest &request) const
{
    if (download.hang)
        return ScriptedResponse::silent();
    const QUrlQuery query(QString::fromUtf8(request.path.mid(request.path.indexOf('?') + 1)));
    // A missing or non-numeric count reads as 0.
    const qsizetype bytes = query.queryItemValue(QStringLiteral("bytes")).toLongLong();
    const QByteArray unframed = "HTTP/1.1 200 OK\r\nconnection: close\r\n\r\n";
    ScriptedResponse response;
    switch (download.shape) {
    case DownloadAnswer::Shape::exact:
        if (const qint64 rate = downloadRateByExit.value(request.peerAddress); rate > 0) {
            // Twenty pieces a second, 50 ms apart, add up to the rate: at 1000 bytes/s, 120 bytes
            // go out as 50, 50 and 20. The minimum of 1 keeps the loop advancing for rates below
            // 20.
            const qint64 piece = std::max<qint64>(rate / 20, 1);
            for (qint64 sent = 0; sent < bytes; sent += piece)
                response.chunks << QByteArray(std::min(piece, bytes - sent), 'x');
            response.chunkDelay = std::chrono::milliseconds(50);
        } else {
            response.body = QByteArray(bytes, 'x');
        }
        break;
    case DownloadAnswer::Shape::wrongLength:
        response.raw = "HTTP/1.1 200 OK\r\ncontent-length: " + QByteArray::number(bytes + 1) + "\r\n\r\n";
        // Held open so that the client has to judge by the announced length, not by a closed
        // connection.
        response.holdOpen = true;
        break;
    case DownloadAnswer::Shape::noLength:
        response.raw = unframed + QByteArray(bytes, 'x');
        break;
    case DownloadAnswer::Shape::noLengthOneShort:
        response.raw = unframed + QByteArray(bytes - 1, 'x');
        break;
    case DownloadAnswer::Shape::oneByteTooMany:
        response.raw = unframed + QByteArray(bytes + 1, 'x');
        // With no length and no close, the client can notice the surplus only by counting bytes.
        response.holdOpen = true;
        break;
    }
    return response;
}

} // namespace tavrin::test
