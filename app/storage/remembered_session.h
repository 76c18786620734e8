#pragma once

#include "session_protection.h"

#include <model/session.h>
#include <support/clock.h>

#include <QCoroTask>

#include <optional>

namespace tavrin {

// Keeps one signed-in session on disk, protected for the current user, bound
// to one controller origin and one device identity. A record that does not
// match, cannot be unprotected or has expired is deleted on sight.
class RememberedSessionStore {
public:
    // `protection` and `clock` must outlive every operation the store starts.
    RememberedSessionStore(SessionProtection &protection, Clock &clock);

    QCoro::Task<void> save(QString origin, QString deviceId, Session session);
    QCoro::Task<std::optional<Session>> read(QString origin, QString deviceId);
    QCoro::Task<void> clear();

private:
    SessionProtection &m_protection;
    Clock &m_clock;
};

} // namespace tavrin
