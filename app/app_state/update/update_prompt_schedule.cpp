/*
 * Runs the release check and the offer that follows it as two stages of one coroutine. The timer
 * and the window's return both enter through _schedule, and _check asks for a release only when no
 * recheck timer is set. m_pendingRelease carries a find from the check to the dialog, while
 * m_checking and m_showing keep a second check or dialog from starting beside the first. Results
 * are used only after a guard test, because the schedule can be destroyed during an await.
 */
#include "update_prompt_schedule.h"

#include <model/failures/failure_text.h>
#include <model/failures/software_update_failure.h>
#include <support/await_guard.h>
#include <support/detached.h>
#include <support/failure_as.h>

namespace tavrin {

UpdatePromptSchedule::UpdatePromptSchedule(Clock &clock, LifecycleBinding *binding, Operations operations,
                                           QObject *parent)
    : QObject(parent), m_clock(clock), m_binding(binding), m_operations(std::move(operations))
{
    if (m_binding) {
        QObject::connect(m_binding, &LifecycleBinding::lifecycleStateChanged, this, [this](LifecycleState state) {
            if (state == LifecycleState::resumed)
                _schedule();
        });
    }
}

void UpdatePromptSchedule::_schedule()
{
    runDetached(_check(), [escaped = m_operations.escaped, guard = QPointer(this)](std::exception_ptr failure) {
        if (guard && escaped)
            escaped(failure);
    });
}

bool UpdatePromptSchedule::_visible() const
{
    return !m_binding || m_binding->lifecycleState() == LifecycleState::unknown
        || m_binding->lifecycleState() == LifecycleState::resumed;
}

QCoro::Task<void> UpdatePromptSchedule::_check()
{
    const AwaitGuard guard(this, [] { return true; });
    if (m_checking)
        co_return;
    // A set timer means the last check began less than an hour ago: a window returning after 10
    // minutes skips the check and only has the pending release offered.
    if (!m_recheckTimer) {
        m_checking = true;
        // Armed before the check is awaited, so a failing check is still followed by another. The
        // callback clears the timer first, else _check would take it as still waiting and skip the
        // check.
        m_recheckTimer = m_clock.singleShot(recheckInterval, [this] {
            m_recheckTimer = Subscription();
            _schedule();
        });
        auto checked = co_await settle(m_operations.check());
        if (!guard.alive())
            co_return;
        m_checking = false;
        if (checked.ok())
            m_pendingRelease = std::move(checked.value());
        else if (failureAs<SoftwareUpdateFailure>(checked.failure()))
            m_pendingRelease.reset();
        else
            checked.rethrow();
    }
    if (_visible() && !m_showing)
        co_await offerPending();
}

// Shows the pending release once, if it is a version not offered yet.
QCoro::Task<void> UpdatePromptSchedule::offerPending()
{
    const AwaitGuard guard(this, [] { return true; });
    std::optional<SoftwareUpdateRelease> release = std::exchange(m_pendingRelease, std::nullopt);
    if (!release || release->version() == m_lastPromptedVersion)
        co_return;
    // Recorded before the dialog opens, so a declined version is not asked about again when the
    // next check finds it.
    m_lastPromptedVersion = release->version();
    m_showing = true;
    auto answered = co_await settle(m_operations.ask(*release));
    if (!guard.alive())
        co_return;
    std::exception_ptr failure = answered.failure();
    if (answered.ok() && answered.value()) {
        auto opened = co_await settle(_open(*release));
        if (!guard.alive())
            co_return;
        failure = opened.failure();
    }
    m_showing = false;
    // A check may have finished behind the dialog. Its release is offered now, which needs
    // m_showing cleared first and must come before a failure leaves this method.
    if (m_pendingRelease)
        _schedule();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> UpdatePromptSchedule::_open(SoftwareUpdateRelease release)
{
    const AwaitGuard guard(this, [] { return true; });
    auto opened = co_await settle(m_operations.open(std::move(release)));
    if (!guard.alive() || opened.ok())
        co_return;
    if (!failureAs<SoftwareUpdateFailure>(opened.failure()))
        opened.rethrow();
    m_lastPromptedVersion.reset();
    if (m_operations.showMessage)
        m_operations.showMessage(failureText(opened.failure()));
}

} // namespace tavrin
