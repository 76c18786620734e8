#include "update/update_staging.h"

#include <support/worker.h>

#include <QDir>

namespace tavrin {

QCoro::Task<void> removeUpdateStaging(QString directory)
{
    co_await onWorker([directory = std::move(directory)] { QDir(directory).removeRecursively(); });
}

} // namespace tavrin
