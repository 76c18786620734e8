// A client stand-in for the parent-death test: starts one child through the
// production ChildProcess, prints its process id and then waits to be
// killed. Arguments: the child program and its arguments.

#include <support/child_process.h>
#include <support/detached.h>

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty())
        return 64;
    tavrin::ChildProcess child(
        tavrin::ProcessLaunch{arguments.takeFirst(), arguments, QProcessEnvironment::systemEnvironment(), {}});
    tavrin::runDetached(
        [](tavrin::ChildProcess &started) -> QCoro::Task<void> {
            co_await started.start();
            std::printf("%lld\n", static_cast<long long>(started.processId()));
            std::fflush(stdout);
        }(child),
        [](std::exception_ptr) { QCoreApplication::exit(2); });
    return application.exec();
}
