#include "previous_client.h"

#include <platform/process_identity.h>

#include <cerrno>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrin::host {

ClientEnd awaitClientEnd(std::uint32_t pid, std::uint64_t creation, std::chrono::milliseconds limit)
{
    // A process descriptor keeps naming the process it was opened for, so the
    // creation time read after opening it cannot belong to a successor.
    const int process = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (process < 0)
        return errno == ESRCH ? ClientEnd::ended : ClientEnd::unknown;
    const auto created = platform::processStartTime(pid);
    ClientEnd end = ClientEnd::unknown;
    if (created && *created != creation) {
        end = ClientEnd::ended;
    } else if (created) {
        pollfd watch{.fd = process, .events = POLLIN, .revents = 0};
        const int ready = poll(&watch, 1, int(limit.count()));
        end = ready > 0 ? ClientEnd::ended : ready == 0 ? ClientEnd::stillRunning : ClientEnd::unknown;
    }
    close(process);
    return end;
}

} // namespace tavrin::host
