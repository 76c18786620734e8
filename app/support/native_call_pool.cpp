#include "native_call_pool.h"

namespace tavrin {

namespace {
// Enough for every caller that can be waiting at once; a call beyond that
// waits for a thread, and its caller's time limit still holds.
constexpr int nativeCallThreads = 16;
} // namespace

QThreadPool &nativeCallPool()
{
    // Never destroyed: a pool waits for its threads when it is destroyed, and
    // a call that never returns would then hold the process open at exit.
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(nativeCallThreads);
        return created;
    }();
    return *pool;
}

} // namespace tavrin
