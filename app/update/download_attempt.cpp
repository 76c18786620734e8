/*
 * Tracks the clients an attempt has open, so that cancel() can close them together and a later
 * open() hands out only closed ones.
 */
#include "update/download_attempt.h"

#include "update/update_transport.h"

namespace tavrin {

void DownloadAttempt::cancel()
{
    m_cancelled = true;
    // The set is emptied first, so a close() that runs during this loop cannot change what is
    // being iterated.
    for (const auto &client : std::exchange(m_clients, {}))
        client->forceClose();
}

std::shared_ptr<HttpClient> DownloadAttempt::open()
{
    std::shared_ptr<HttpClient> client = updateHttpClient(m_clock);
    if (m_cancelled)
        client->forceClose();
    else
        m_clients.insert(client);
    return client;
}

void DownloadAttempt::close(const std::shared_ptr<HttpClient> &client)
{
    m_clients.erase(client);
    client->forceClose();
}

} // namespace tavrin
