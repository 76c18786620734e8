/*
 * Runs libcurl transfers on the Qt event loop. curl tells onSocket and onTimer which sockets and
 * which deadline to watch; a ready socket or an expired timer leads to act(), which lets curl work
 * and then collects the transfers that finished. Socket work beyond the current turn's budget is
 * put off and checked again before it runs. m_transfers holds the callback of each running
 * transfer, and leaving that map is what ends a transfer here.
 */
#include "curl_multi.h"

#include "curl_library.h"
#include "loop_turn_budget.h"

#include <QSocketNotifier>

#include <stdexcept>
#include <string>
#include <utility>

namespace tavrin {

namespace {

// A notifier may be told to go while its own signal is being delivered (curl
// closes the socket it is reading from), so it is switched off at once and
// deleted from the event loop.
void retire(std::unique_ptr<QSocketNotifier> &notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

bool wantsRead(int what)
{
    return what == CURL_POLL_IN || what == CURL_POLL_INOUT;
}

bool wantsWrite(int what)
{
    return what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
}

} // namespace

CurlMulti::CurlMulti()
{
    m_timer.setSingleShot(true);
    // CURL_SOCKET_TIMEOUT takes the place of a socket and tells curl that its deadline has passed.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    if (!m_multi)
        return;
    // Easy handles have to leave the multi before it is cleaned up. They still belong to their
    // callers, and no `finished` is called here.
    for (const auto &[easy, finished] : m_transfers)
        curl().multi_remove_handle(m_multi, easy);
    m_transfers.clear();
    curl().multi_cleanup(m_multi);
    // Stopped last, because the curl calls above may still reach onTimer and start it.
    m_timer.stop();
}

CURLM *CurlMulti::handle()
{
    if (m_multi)
        return m_multi;
    m_multi = curl().multi_init();
    if (!m_multi)
        throw std::runtime_error("libcurl could not create a multi handle");
    // Without its callbacks the multi would never move a transfer on.
    const auto set = [this](CURLMoption option, auto value) {
        // m_multi is null again before the throw, so the next handle() starts afresh instead of
        // returning a multi that lacks some of its callbacks.
        if (const CURLMcode code = curl().multi_setopt(m_multi, option, value); code != CURLM_OK) {
            curl().multi_cleanup(std::exchange(m_multi, nullptr));
            throw std::runtime_error(std::string("libcurl refused a multi option: ") + curl().multi_strerror(code));
        }
    };
    set(CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    set(CURLMOPT_SOCKETDATA, this);
    set(CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    set(CURLMOPT_TIMERDATA, this);
    return m_multi;
}

void CurlMulti::add(CURL *easy, std::function<void(CURLcode)> finished)
{
    CURLM *multi = handle();
    // Entered before curl gets the handle, so curl holds no transfer without a callback; a refusal
    // takes the entry out again and `finished` is not called.
    m_transfers.emplace(easy, std::move(finished));
    const CURLMcode added = curl().multi_add_handle(multi, easy);
    if (added != CURLM_OK) {
        m_transfers.erase(easy);
        throw std::runtime_error(std::string("libcurl refused a transfer: ") + curl().multi_strerror(added));
    }
}

void CurlMulti::remove(CURL *easy)
{
    // The erase decides: a handle that has finished or was never added is left alone, which also
    // keeps a null m_multi away from curl.
    if (m_transfers.erase(easy) > 0)
        curl().multi_remove_handle(m_multi, easy);
}

void CurlMulti::stopAll(CURLcode result)
{
    // The map is emptied and every handle removed before the first callback runs. A callback may
    // therefore add new transfers without their being stopped too, and remove() on a stopped
    // handle does nothing.
    const auto stopped = std::exchange(m_transfers, {});
    for (const auto &[easy, finished] : stopped)
        curl().multi_remove_handle(m_multi, easy);
    for (const auto &[easy, finished] : stopped)
        finished(result);
}

int CurlMulti::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    auto *multi = static_cast<CurlMulti *>(self);
    if (what == CURL_POLL_REMOVE)
        multi->unwatch(socket);
    else
        multi->watch(socket, what);
    return 0;
}

int CurlMulti::onTimer(CURLM *, long timeoutMs, void *self)
{
    // curl forbids driving the multi from inside this callback; even a zero
    // delay goes through the event loop.
    auto &timer = static_cast<CurlMulti *>(self)->m_timer;
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(static_cast<int>(timeoutMs));
    return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what)
{
    auto [found, made] = m_watches.try_emplace(socket);
    Watch &entry = found->second;
    // Only a new entry gets a new number. If socket 7 is unwatched and its number comes back, the
    // first watch may have had generation 4 and the second 5, so work deferred for 4 is dropped.
    if (made)
        entry.generation = ++m_generations;
    entry.what = what;
    const auto ensure = [this, socket](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type,
                                       int events) {
        // Once made, a notifier stays until unwatch() and is only switched on or off: a change
        // from CURL_POLL_INOUT to CURL_POLL_IN leaves the write notifier in place but disabled.
        if (notifier)
            return;
        notifier = std::make_unique<QSocketNotifier>(socket, type);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                         [this, socket, events] { onReady(socket, events); });
    };
    if (wantsRead(what))
        ensure(entry.read, QSocketNotifier::Read, CURL_CSELECT_IN);
    if (wantsWrite(what))
        ensure(entry.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
    enableAsAsked(entry);
}

void CurlMulti::enableAsAsked(Watch &entry)
{
    if (entry.read)
        entry.read->setEnabled(wantsRead(entry.what));
    if (entry.write)
        entry.write->setEnabled(wantsWrite(entry.what));
}

void CurlMulti::unwatch(curl_socket_t socket)
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end())
        return;
    retire(found->second.read);
    retire(found->second.write);
    m_watches.erase(found);
}

void CurlMulti::onReady(curl_socket_t socket, int events)
{
    if (LoopTurnBudget::forThisThread().mayRunNow())
        act(socket, events);
    else
        deferUntilLaterTurn(socket, events);
}

void CurlMulti::deferUntilLaterTurn(curl_socket_t socket, int events)
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end())
        return;
    Watch &entry = found->second;
    // A ready socket stays ready: quiet its notifier until the work runs, or
    // it would be reported again in every turn until then.
    if (QSocketNotifier *notifier = events == CURL_CSELECT_IN ? entry.read.get() : entry.write.get())
        notifier->setEnabled(false);
    LoopTurnBudget::forThisThread().defer(
        [this, alive = std::weak_ptr<char>(m_alive), socket, events, generation = entry.generation] {
            if (alive.expired())
                return;
            const auto watched = m_watches.find(socket);
            if (watched == m_watches.end() || watched->second.generation != generation)
                return;
            // Follows what curl wants now, which may have changed since the deferral. It comes
            // before act(), during which curl may unwatch the socket and so erase this entry.
            enableAsAsked(watched->second);
            act(socket, events);
        });
}

void CurlMulti::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl().multi_socket_action(m_multi, socket, events, &running);
    // curl reports ended transfers only through its message queue, so the queue is read after each
    // step that may have ended one.
    collectFinished();
}

void CurlMulti::collectFinished()
{
    int queued = 0;
    while (CURLMsg *message = curl().multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode result = message->data.result;
        const auto found = m_transfers.find(easy);
        if (found == m_transfers.end())
            continue;
        // Moved out and erased before the call, since `finished` may itself call add(), remove()
        // or stopAll() and change the map.
        auto finished = std::move(found->second);
        m_transfers.erase(found);
        // The message belongs to the handle; remove it only after reading it.
        curl().multi_remove_handle(m_multi, easy);
        finished(result);
    }
}

} // namespace tavrin
