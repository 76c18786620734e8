#pragma once

#include "grant_cancellation.h"

#include <QList>

#include <memory>

namespace tavrin {

// The grant requests of one test run that are in flight, so that stopping
// the run can cancel all of them at once. Each request removes its own
// cancellation when it ends.
class GrantCancellationSet {
public:
    bool isEmpty() const { return m_members.isEmpty(); }
    qsizetype size() const { return m_members.size(); }

    void add(std::shared_ptr<GrantCancellation> cancellation) { m_members.append(std::move(cancellation)); }
    // Removing one that is not a member is harmless.
    void remove(const std::shared_ptr<GrantCancellation> &cancellation) { m_members.removeOne(cancellation); }
    // Cancels every member and empties the set.
    void cancelAll()
    {
        const auto members = std::exchange(m_members, {});
        for (const auto &cancellation : members)
            cancellation->cancel();
    }

private:
    QList<std::shared_ptr<GrantCancellation>> m_members;
};

} // namespace tavrin
