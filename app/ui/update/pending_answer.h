#pragma once

#include <support/completion.h>

#include <QCoroTask>

#include <optional>

namespace tavrin {

// A yes-or-no question a screen shows and a coroutine waits on: the
// prompt's "发现新版本" and the tile's install confirmation.
class PendingAnswer {
public:
    // A question is waiting for its answer.
    bool pending() const { return m_answer.has_value(); }
    // Starts waiting; the question must not be pending already.
    QCoro::Task<bool> wait()
    {
        m_answer.emplace();
        return m_answer->take();
    }
    // Answers the waiting question, if any; the waiter resumes inside.
    void answer(bool yes)
    {
        if (const std::optional<Completion<bool>> answer = std::exchange(m_answer, std::nullopt))
            answer->resolve(yes);
    }

private:
    std::optional<Completion<bool>> m_answer;
};

} // namespace tavrin
