// What switching the Windows proxy over adds to a connect: the median time
// of a whole connect in localProxy and in systemProxy mode, against the
// stand-in core, a fake node and the reg.exe stand-in, on the system clock.
// Run by hand, with the number of rounds (default 9):
//   cmake --build --preset dev --target bench_system_proxy_connect
//   build/dev/tests/bench/bench_system_proxy_connect 9
#include <core_rig.h>
#include <registry_fixture.h>
#include <run_task.h>
#include <test_ca.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace tavrin;

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString listed(const QList<double> &values)
{
    QStringList texts;
    for (const double value : values)
        texts << QString::number(value, 'f', 1);
    return texts.join(QStringLiteral(" "));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = std::max(1, application.arguments().value(1, QStringLiteral("9")).toInt());
    test::trustTestCertificateAuthority();
    test::CoreRig rig(systemClock());
    test::RegistryFixture registry;
    auto seams = rig.seams();
    seams.systemProxy = std::make_shared<WindowsProxy>(systemClock(), registry.storageDirectory(), registry.tools());
    DesktopXray driver([&rig] { return rig.policy; }, std::move(seams));

    QMap<ConnectionMode, QList<double>> milliseconds;
    // The first round warms the caches and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        for (const ConnectionMode mode : {ConnectionMode::localProxy, ConnectionMode::systemProxy}) {
            QElapsedTimer timer;
            timer.start();
            test::runTask(driver.connect(rig.grant(), mode));
            if (round > 0)
                milliseconds[mode] << double(timer.nsecsElapsed()) / 1e6;
            test::runTask(driver.stop());
        }
    }
    const double local = median(milliseconds[ConnectionMode::localProxy]);
    const double system = median(milliseconds[ConnectionMode::systemProxy]);
    std::printf("localProxy  median %.1f ms: %s\n", local,
                qPrintable(listed(milliseconds[ConnectionMode::localProxy])));
    std::printf("systemProxy median %.1f ms: %s\n", system,
                qPrintable(listed(milliseconds[ConnectionMode::systemProxy])));
    std::printf("added by the switch: %.1f ms\n", system - local);
    return 0;
}
