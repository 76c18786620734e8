#pragma once

#include <support/clock.h>
#include <support/native_call_pool.h>
#include <support/race.h>
#include <support/worker.h>

#include <QCoroTask>

#include <optional>

namespace tavrin {

inline constexpr Milliseconds nativeReadLimit{2000};

// The answer of the blocking native call `read` (which gives none when it
// cannot tell), or none when it takes longer than nativeReadLimit on
// `clock`: a native read that hangs never counts as an answer. The call
// keeps its pool thread while it hangs.
template<typename Read>
auto nativeAnswer(Clock &clock, Read read) -> QCoro::Task<std::invoke_result_t<Read>>
{
    using Answer = std::invoke_result_t<Read>;
    struct TimedOut {};
    try {
        Answer answer = co_await withTimeout(clock, nativeReadLimit, onWorker(nativeCallPool(), std::move(read)),
                                             [] { return std::make_exception_ptr(TimedOut{}); });
        co_return answer;
    } catch (const TimedOut &) {
        co_return Answer{};
    }
}

} // namespace tavrin
