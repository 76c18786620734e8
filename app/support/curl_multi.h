#pragma once

#include <curl/curl.h>

#include <QTimer>

#include <cstdint>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace tavrin {

// One libcurl multi handle driven by the Qt event loop: a socket notifier
// for every socket curl watches and one timer for curl's own deadlines. Its
// connection cache belongs to it alone, so transfers of different owners
// never share a connection. libcurl is loaded when the first transfer starts,
// not when the multi is made.
class CurlMulti {
public:
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti &) = delete;
    CurlMulti &operator=(const CurlMulti &) = delete;

    // Starts the configured `easy`; `finished` runs once with curl's result,
    // from the event loop, unless the transfer is removed or stopped first.
    void add(CURL *easy, std::function<void(CURLcode)> finished);
    // Stops `easy` if it still runs, closing its connection; `finished` is not
    // called. The caller still owns the handle.
    void remove(CURL *easy);
    // Stops every running transfer and calls each one's `finished` with
    // `result`, closing every connection this multi holds.
    void stopAll(CURLcode result);

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        int what = CURL_POLL_NONE;    // what curl last asked to watch for
        std::uint64_t generation = 0; // tells a reused socket number apart
    };

    // The multi handle, made (and libcurl loaded) on first use.
    CURLM *handle();
    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *socketData);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
    void watch(curl_socket_t socket, int what);
    void unwatch(curl_socket_t socket);
    // A watched socket became ready: acts now, or in a later turn when this
    // turn's budget is spent.
    void onReady(curl_socket_t socket, int events);
    void deferUntilLaterTurn(curl_socket_t socket, int events);
    void enableAsAsked(Watch &entry);
    void act(curl_socket_t socket, int events);
    void collectFinished();

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    std::map<curl_socket_t, Watch> m_watches;
    std::map<CURL *, std::function<void(CURLcode)>> m_transfers;
    std::uint64_t m_generations = 0;
    // Deferred work holds it weakly, so it does nothing once this multi is gone.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace tavrin
