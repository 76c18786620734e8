#pragma once

#include <app_state/lifecycle_binding.h>

#include <model/software_update_release.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace tavrin {

// When the client looks for a newer release on its own and offers it: after
// the first frame, then an hour after each check; a release is offered while
// the window is in front, once per version and run, and one found while the
// window was away is offered on its return without another check. Lives as
// long as the prompt is on screen; destroying it cancels its timer and
// stops its listener.
class UpdatePromptSchedule : public QObject {
    Q_OBJECT
public:
    // How long after a check the next one runs.
    static constexpr Milliseconds recheckInterval{3'600'000};

    struct Operations {
        // The release check; none when nothing newer is published.
        std::function<QCoro::Task<std::optional<SoftwareUpdateRelease>>()> check;
        // Shows the new-version dialog; true when the user wants to see it.
        std::function<QCoro::Task<bool>(SoftwareUpdateRelease)> ask;
        // Opens the release; a SoftwareUpdateFailure makes it offered again.
        std::function<QCoro::Task<void>(SoftwareUpdateRelease)> open;
        // Shows a passing message, the text of a failed open.
        std::function<void(QString)> showMessage;
        // Where a failure that is not the update's own goes.
        std::function<void(std::exception_ptr)> escaped;
    };

    // `binding` may be none (the window has not said where it is) and must
    // otherwise outlive the schedule; so must `clock`.
    UpdatePromptSchedule(Clock &clock, LifecycleBinding *binding, Operations operations, QObject *parent = nullptr);

    // The first frame is on screen: the first check starts.
    void start() { _schedule(); }

    // Starts _check without waiting for it.
    void _schedule();
    // Checks unless one is running or waiting, then offers what is pending.
    QCoro::Task<void> _check();
    // Opens `release`; a SoftwareUpdateFailure forgets the offer and is
    // shown as a passing message.
    QCoro::Task<void> _open(SoftwareUpdateRelease release);
    // The window's lifecycle is unknown yet, or it is resumed.
    bool _visible() const;

    bool checking() const { return m_checking; }
    bool showing() const { return m_showing; }
    bool recheckScheduled() const { return bool(m_recheckTimer); }
    const std::optional<QString> &lastPromptedVersion() const { return m_lastPromptedVersion; }

private:
    QCoro::Task<void> offerPending();

    Clock &m_clock;
    QPointer<LifecycleBinding> m_binding;
    Operations m_operations;
    Subscription m_recheckTimer;
    std::optional<SoftwareUpdateRelease> m_pendingRelease;
    std::optional<QString> m_lastPromptedVersion;
    bool m_checking = false;
    bool m_showing = false;
};

} // namespace tavrin
