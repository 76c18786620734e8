#include "update/package_transfer.h"

#include "update/update_transport.h"
#include <model/failures/software_update_failure.h>
#include <model/texts/update_texts.h>
#include <support/await_guard.h>
#include <support/race.h>
#include <support/worker.h>

#include <QFile>

namespace tavrin {
namespace {

// Where one transfer stands between its requests.
struct TransferState {
    qint64 start = 0;
    qint64 end = 0;
    bool ranged = false;
    qint64 offset = 0;      // the next byte of the package to write
    bool restarted = false; // the file was started over once already
    int retries = 0;
};

[[noreturn]] void failSave()
{
    throw SoftwareUpdateFailure(updateSaveFailedText());
}

void requireNotCancelled(const DownloadAttempt &attempt)
{
    if (attempt.cancelled())
        throw PackageTransferError("Download cancelled");
}

bool isRetryable(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpTimeout &) {
        return true;
    } catch (const HttpTransportError &) {
        return true;
    } catch (const PackageTransferError &) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<HttpByteRange> rangeToAsk(const TransferState &state)
{
    if (!state.ranged && state.offset == state.start)
        return std::nullopt;
    return HttpByteRange{state.offset, state.end - 1};
}

// GET with the download's budget as the limit over the whole wait for the
// head; past it the client is closed, so the request stops too.
QCoro::Task<std::unique_ptr<HttpExchange>> getWithin(DownloadAttempt &attempt, HttpClient &client, QUrl url,
                                                     std::optional<HttpByteRange> range)
{
    const Milliseconds remaining = attempt.budgetLeft();
    if (remaining <= Milliseconds(0))
        throw HttpTimeout(HttpStage::open);
    return withTimeout(attempt.clock(), remaining, updateGet(client, std::move(url), range, false), [&client] {
        client.forceClose();
        return std::make_exception_ptr(HttpTimeout(HttpStage::head));
    });
}

// The checks of a response head before its body is read; restarts the file
// when a resumed whole-file transfer got the whole package again.
void acceptHead(const HttpExchange &exchange, const SoftwareUpdateRelease &release, TransferState &state, QFile &file,
                const PartProgress &onPart)
{
    const int status = exchange.status();
    if (status == 408 || status == 502 || status == 503 || status == 504)
        throw PackageTransferError("Download returned HTTP " + std::to_string(status));
    if (rangeToAsk(state) && status == 206) {
        requireIdentityCoding(exchange);
        const QByteArray expected = "bytes " + QByteArray::number(state.offset) + '-'
            + QByteArray::number(state.end - 1) + '/' + QByteArray::number(release.size());
        if (exchange.header("content-range") != expected)
            throw SoftwareUpdateFailure(updateRangeMismatchText());
    } else {
        requireUpdateOk(exchange);
        if (state.ranged)
            throw RangeUnavailable();
        if (state.offset > state.start) {
            if (state.restarted)
                throw SoftwareUpdateFailure(updateResumeUnavailableText());
            if (!file.resize(0))
                failSave();
            onPart(0);
            state.offset = state.start;
            state.restarted = true;
        }
    }
    bool declared = false;
    const qint64 length = exchange.header("content-length").toLongLong(&declared);
    if (declared && length != state.end - state.offset)
        throw SoftwareUpdateFailure(updatePackageLengthText());
}

// Writes a transfer's chunks on a worker, one at a time, each at its own
// offset of the file. The write before ends before the next chunk is taken
// from the exchange, and taking one lets the transfer go on: one chunk is
// written while the next one arrives, and when the disk falls behind the
// exchange's buffer fills and its transfer pauses. Memory holds two chunks
// at most.
class ChunkWriter {
public:
    explicit ChunkWriter(QFile &file) : m_file(file) {}

    // Starts writing `chunk` at byte `offset` of the file; the write before
    // must have finished.
    void start(QByteArray chunk, qint64 offset)
    {
        m_pending.emplace(onWorker([file = &m_file, chunk = std::move(chunk), offset]() mutable {
            // Let go of the chunk here, before the write is reported done.
            const QByteArray bytes = std::exchange(chunk, {});
            if (!file->seek(offset) || file->write(bytes) != bytes.size())
                failSave();
        }));
    }

    // Waits for the write in flight, if any; throws its failure.
    QCoro::Task<void> finish()
    {
        if (!m_pending)
            co_return;
        QCoro::Task<void> pending = std::move(*m_pending);
        m_pending.reset();
        co_await std::move(pending);
    }

private:
    QFile &m_file;
    std::optional<QCoro::Task<void>> m_pending;
};

QCoro::Task<void> readBody(HttpExchange &exchange, DownloadAttempt &attempt, TransferState &state, ChunkWriter &writer,
                           const PartProgress &onPart)
{
    for (;;) {
        co_await writer.finish();
        const std::optional<QByteArray> chunk = co_await exchange.nextChunk(updateTransferLimit);
        if (!chunk)
            break;
        if (attempt.budgetLeft() < Milliseconds(0))
            throw HttpTimeout(HttpStage::body);
        if (state.offset + chunk->size() > state.end)
            throw SoftwareUpdateFailure(updatePackageTooLargeText());
        const qint64 length = chunk->size();
        writer.start(std::move(*chunk), state.offset);
        state.offset += length;
        onPart(state.offset - state.start);
        requireNotCancelled(attempt);
    }
    if (state.offset < state.end)
        throw PackageTransferError("Incomplete download");
}

// One request of the transfer: from the current offset to the end of its
// range, or as far as the connection holds. Returns only once its last
// chunk is on disk.
QCoro::Task<void> requestOnce(const SoftwareUpdateRelease &release, DownloadAttempt &attempt, HttpClient &client,
                              TransferState &state, QFile &file, const PartProgress &onPart)
{
    const auto exchange = co_await getWithin(attempt, client, release.url(), rangeToAsk(state));
    acceptHead(*exchange, release, state, file, onPart);
    ChunkWriter writer(file);
    const Outcome<void> read = co_await settle(readBody(*exchange, attempt, state, writer, onPart));
    co_await writer.finish();
    read.rethrow();
}

} // namespace

QCoro::Task<void> downloadPart(SoftwareUpdateRelease release, QString path, std::shared_ptr<DownloadAttempt> attempt,
                               qint64 start, qint64 end, PartProgress onPart, bool ranged)
{
    QFile file(path);
    // Unbuffered: a full disk fails the write that hit it, not a later flush.
    // Written on workers, one write at a time. A range is one of the halves
    // that share the file, so it keeps what the other one wrote.
    const QIODevice::OpenMode mode = ranged ? QIODevice::ReadWrite : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file.open(mode | QIODevice::Unbuffered))
        failSave();
    TransferState state{start, end, ranged, start};
    while (state.offset < state.end) {
        requireNotCancelled(*attempt);
        const std::shared_ptr<HttpClient> client = attempt->open();
        const Outcome<void> outcome = co_await settle(requestOnce(release, *attempt, *client, state, file, onPart));
        attempt->close(client);
        if (outcome.ok())
            continue;
        const bool retry = isRetryable(outcome.failure()) && !attempt->cancelled() && state.retries < transferRetries
            && attempt->budgetLeft() > Milliseconds(0);
        if (!retry)
            outcome.rethrow();
        state.retries += 1;
        co_await attempt->clock().sleep(state.retries * transferRetryStep);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        failSave();
}

} // namespace tavrin
