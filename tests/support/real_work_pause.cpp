/*
 * Stretches a pause by an environment factor while Qt events keep being processed.
 */
#include "real_work_pause.h"

#include <QTest>
#include <QtGlobal>

namespace tavrin::test {

namespace {

int pace()
{
    // Zero, negative or non-numeric text also gives 1.
    static const int value = std::max(1, qEnvironmentVariableIntValue("TAVRIN_TEST_PACE"));
    return value;
}

} // namespace

void letRealWorkRun(std::chrono::milliseconds pause)
{
    QTest::qWait(int(pause.count()) * pace());
}

} // namespace tavrin::test
