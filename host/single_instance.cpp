#include "single_instance.h"

#include "host_texts.h"
#include "message_box.h"

#include <QThread>

namespace tavrin::host {

void activateExistingInstance(int attempts, std::chrono::milliseconds pause)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (const auto window = findRunningWindow()) {
            activateRunningWindow(*window);
            showMessageBox(MessageIcon::information, alreadyRunningText(), *window);
            return;
        }
        QThread::msleep(static_cast<unsigned long>(pause.count()));
    }
    showMessageBox(MessageIcon::information, stillStartingText());
}

std::optional<int> claimSingleInstance(InstanceLock &lock)
{
    switch (lock.state()) {
    case InstanceLock::State::acquired:
        // A client whose lock went astray still has its window; it stays the one.
        if (!findRunningWindow())
            return std::nullopt;
        break;
    case InstanceLock::State::heldElsewhere:
        break;
    case InstanceLock::State::failed:
        showMessageBox(MessageIcon::error, instanceCheckFailedText());
        return 1;
    }
    lock.release();
    activateExistingInstance();
    return 0;
}

} // namespace tavrin::host
