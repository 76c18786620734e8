// Scrolling the catalog page of the real screens through 3,000 nodes, from the
// top to the bottom and back, on a client state signed in to the scripted
// controller and connected to one of its nodes through the stand-in core: how
// long each frame takes and how much resident memory the round trip leaves
// behind. As on a user's connected client, the client's clock moves on a
// second for every second of the scroll, so the state notifies its screens
// once a second throughout. Each run is a process of its own (this program
// starts itself once per run), so that every run begins from a cold start as
// the user's would; 20 runs with the software Qt Quick backend, then 20 with
// OpenGL. The limits are checked on the software backend's median run.
//
// Frames are made on the GUI thread (the basic render loop) and as soon as
// they are asked for (no idle time before an update), and the list moves by
// a fixed step after every frame shown: the time between two shown frames is
// then the whole work of one frame, delegates made and destroyed included.
// Run in an optimised build under Xvfb (see README.md):
//   cmake --preset bench && cmake --build --preset bench --target bench_catalog_scroll
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bench/tests/bench/bench_catalog_scroll
// Options: --runs N (20), --step PIXELS (120 per frame), --backend software|opengl|both.
// It fails (non-zero exit) when a figure misses its bound or the list's model
// is reset, or rows come or go, while it scrolls.
#include "bench_figures.h"

#include <connection_client.h>
#include <run_task.h>
#include <test_ca.h>

#include <app_state/vpn_state.h>
#include <ui/shell/client_state_types.h>
#include <ui/shell/screen_defaults.h>
#include <ui/shell/tavrin_app.h>

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr int nodeCount = 3000;
constexpr double frameBoundMs = 16;
constexpr double growthBoundMb = 20;

struct Options {
    int runs = 20;
    double step = 120;
    QStringList backends{QStringLiteral("software"), QStringLiteral("opengl")};
};

// A node as the controller lists it, with the figures its card shows; the
// places cycle through every continent.
ScriptedController::Json catalogNode(int index)
{
    struct Place {
        const char *name, *country, *continent;
    };
    static const Place places[] = {
        {"东京-Karvl", "JP", "asia"},          {"法兰克福-KhanWebHost", "DE", "europe"},
        {"洛杉矶-ByteVirt", "US", "americas"}, {"约翰内斯堡-Karvl", "ZA", "africa"},
        {"悉尼-ByteVirt", "AU", "oceania"},    {"新加坡-Gullo’s", "SG", "asia"},
        {"伦敦-Karvl", "GB", "europe"},        {"圣保罗-KhanWebHost", "BR", "americas"},
    };
    const Place &place = places[index % std::size(places)];
    const std::string number = std::to_string(index);
    const bool usable = index % 7 != 0;
    return {{"id", "node-" + number},
            {"name", std::string(place.name) + " " + number},
            {"country", place.country},
            {"continent", place.continent},
            {"can_connect", usable},
            {"can_test_direct", usable},
            {"reason", usable ? "" : "节点维护中，请稍后再试"},
            {"latency_ms", 20.5 + index % 300},
            {"last_checked", "2026-01-01T08:10:00.250+08:00"},
            {"memory_usage_percent", 35.25 + index % 50},
            {"memory_usage_observed_at", "2026-01-01T08:10:00.250+08:00"}};
}

ScriptedController::Json catalogOf(int count)
{
    auto items = ScriptedController::Json::array();
    for (int index = 0; index < count; ++index)
        items.push_back(catalogNode(index));
    return {{"items", items}};
}

// The CPU time of the whole process (the renderer's threads included), in
// milliseconds.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The one-minute load average: the figures mean little on a busy machine.
QByteArray loadAverage()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    return loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().split(' ').value(0) : QByteArray("?");
}

// Counts every change of the model that is not an update in place.
struct ModelWatch {
    int unexpected = 0;

    explicit ModelWatch(QAbstractItemModel *model)
    {
        const auto count = [this] { ++unexpected; };
        QObject::connect(model, &QAbstractItemModel::modelReset, model, count);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, model, count);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model, count);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, count);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, model, count);
    }
};

// Moves the list one step after every frame shown and keeps the time between
// shown frames, down to the end and back up to the top.
class Scroller : public QObject {
public:
    Scroller(QQuickWindow &window, QQuickItem &list, double step) : m_list(list), m_step(step)
    {
        connect(&window, &QQuickWindow::frameSwapped, this, &Scroller::frameShown, Qt::DirectConnection);
        connect(&window, &QQuickWindow::frameSwapped, this, &Scroller::nextStep, Qt::QueuedConnection);
    }

    // False when a frame did not come within a second.
    bool run()
    {
        m_top = value("contentY");
        m_downward = true;
        m_running = true;
        m_sinceFrame.start();
        m_cpuAtFrame = processCpuMs();
        // An event loop of its own: QTest's waits sleep between passes,
        // which would hold every frame back.
        QEventLoop loop;
        m_done = [&loop] { loop.quit(); };
        QTimer stall;
        connect(&stall, &QTimer::timeout, &loop, [this, &loop] {
            if (m_sinceFrame.hasExpired(1000))
                loop.exit(1);
        });
        stall.start(250);
        nextStep();
        const bool stalled = loop.exec() != 0;
        m_running = false;
        return !stalled && !m_frames.values.isEmpty();
    }

    // Between two shown frames: the time passed, and the CPU time spent.
    const Figures &frames() const { return m_frames; }
    const Figures &cpu() const { return m_cpu; }

private:
    double value(const char *name) const { return m_list.property(name).toDouble(); }
    double bottom() const
    {
        return value("originY") + value("contentHeight") + value("bottomMargin") - value("height");
    }

    void frameShown()
    {
        const double cpu = processCpuMs();
        if (m_running && m_sinceFrame.isValid() && m_counting) {
            m_frames.values << elapsedMs(m_sinceFrame);
            m_cpu.values << cpu - m_cpuAtFrame;
        }
        m_sinceFrame.start();
        m_cpuAtFrame = cpu;
    }

    void nextStep()
    {
        if (!m_running)
            return;
        // The first frame after the step that starts the run follows an idle
        // wait, not a step; it is not counted.
        m_counting = true;
        const double y = value("contentY");
        if (m_downward && y >= bottom() - 0.5)
            m_downward = false;
        if (!m_downward && y <= m_top + 0.5) {
            m_running = false;
            m_done();
            return;
        }
        m_list.setProperty("contentY", m_downward ? std::min(y + m_step, bottom()) : std::max(y - m_step, m_top));
    }

    QQuickItem &m_list;
    double m_step;
    double m_top = 0;
    bool m_downward = true;
    bool m_running = false;
    bool m_counting = false;
    std::function<void()> m_done;
    QElapsedTimer m_sinceFrame;
    double m_cpuAtFrame = 0;
    Figures m_frames;
    Figures m_cpu;
};

// One run in this process: prints "run <median> <p99> <worst> <growth MB>
// <frames> <unexpected model changes>" and returns 0, or says what failed.
int scrollOnce(int argc, char **argv, double step)
{
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    trustTestCertificateAuthority();
    ConnectionClient client(QStringList{});
    client.controller.catalog = catalogOf(nodeCount);
    runTask(client.state().refresh());
    if (client.state().catalog().nodes().size() != nodeCount) {
        qWarning("the catalog has %lld nodes", qint64(client.state().catalog().nodes().size()));
        return 1;
    }
    if (!connectTo(client, QStringLiteral("node-1"))) {
        qWarning("the client did not connect");
        return 1;
    }

    applyScreenDefaults();
    QQmlApplicationEngine engine;
    QmlVpnState::provideTo(engine, client.state());
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(TavrinApp::mainScreenUrl());
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    window->resize(1280, 800);
    auto *list = window->findChild<QQuickItem *>(QStringLiteral("catalogList"));
    if (!QTest::qWaitForWindowExposed(window) || !list
        || !QTest::qWaitFor([list] { return list->property("count").toInt() > 0; })) {
        qWarning("the catalog list did not show");
        return 1;
    }
    QTest::qWait(1000);

    const double before = residentMb();
    ModelWatch watch(list->property("model").value<QAbstractItemModel *>());
    Scroller scroller(*window, *list, step);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker,
                     [&client] { client.clock().advance(std::chrono::seconds(1)); });
    ticker.start(1000);
    const bool scrolled = scroller.run();
    ticker.stop();
    if (!scrolled) {
        qWarning("a frame did not come");
        return 1;
    }
    if (client.state().connection().phase() != ConnectionPhase::connected) {
        qWarning("the connection ended while the list scrolled");
        return 1;
    }
    QTest::qWait(1000);
    const double growth = residentMb() - before;
    const Figures &frames = scroller.frames();
    const Figures &cpu = scroller.cpu();
    std::printf("run %.3f %.3f %.3f %.3f %.3f %.3f %.2f %lld %d\n", frames.at(0.5), frames.at(0.99), frames.at(1.0),
                cpu.at(0.5), cpu.at(0.99), cpu.at(1.0), growth, qint64(frames.values.size()), watch.unexpected);
    std::fflush(stdout);
    return 0;
}

// What one run printed: the frame figures (median, p99, worst frame), the
// CPU time per frame likewise, and the memory growth, in that order.
struct Run {
    QList<double> figures;
    int frames = 0;
    int unexpected = 0;
};
constexpr const char *figureNames[] = {
    "frame time, median frame (ms)",   "frame time, p99 frame (ms)",   "frame time, worst frame (ms)",
    "CPU time per frame, median (ms)", "CPU time per frame, p99 (ms)", "CPU time per frame, worst (ms)",
    "resident memory growth (MB)",
};
constexpr int p99Figure = 1;
constexpr int growthFigure = 6;

std::optional<Run> startRun(const QString &backend, const Options &options)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    environment.insert(QStringLiteral("QT_QPA_UPDATE_IDLE_TIME"), QStringLiteral("0"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    environment.remove(QStringLiteral("QSG_RHI_BACKEND"));
    if (backend == QLatin1String("software"))
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--one-run"), QStringLiteral("--step"), QString::number(options.step)});
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        qWarning("a %s run failed:\n%s", qPrintable(backend), process.readAllStandardError().constData());
        return std::nullopt;
    }
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    constexpr qsizetype figureCount = std::size(figureNames);
    if (fields.size() != figureCount + 3 || fields[0] != "run")
        return std::nullopt;
    Run run;
    for (qsizetype i = 1; i <= figureCount; ++i)
        run.figures << fields[i].toDouble();
    run.frames = fields[figureCount + 1].toInt();
    run.unexpected = fields[figureCount + 2].toInt();
    return run;
}

// One backend's runs as a table, median and worst run of each figure; false
// when a run changed the model other than in place.
bool report(const QString &backend, const QList<Run> &runs, QList<Figures> &table)
{
    table = QList<Figures>(qsizetype(std::size(figureNames)));
    int unexpected = 0;
    for (const Run &run : runs) {
        for (qsizetype i = 0; i < table.size(); ++i)
            table[i].values << run.figures[i];
        unexpected += run.unexpected;
    }
    qInfo("%s backend, %lld runs of %d frames each (load average now %s):", qPrintable(backend), qint64(runs.size()),
          runs.first().frames, loadAverage().constData());
    qInfo("  %-36s %8s %8s", "", "median", "worst");
    for (qsizetype i = 0; i < table.size(); ++i)
        qInfo("  %-36s %8.2f %8.2f", figureNames[i], table[i].at(0.5), table[i].at(1.0));
    if (unexpected > 0)
        qWarning("  the list's model was reset or rows came or went %d times while scrolling", unexpected);
    return unexpected == 0;
}

Options parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--runs"))
            options.runs = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--step"))
            options.step = arguments[i + 1].toDouble();
        else if (arguments[i] == QLatin1String("--backend") && arguments[i + 1] != QLatin1String("both"))
            options.backends = QStringList{arguments[i + 1]};
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Options options = parse(arguments);
    if (arguments.contains(QStringLiteral("--one-run")))
        return scrollOnce(argc, argv, options.step);

    QCoreApplication application(argc, argv);
    bool met = true;
    qInfo("load average at the start: %s", loadAverage().constData());
    for (const QString &backend : options.backends) {
        QList<Run> runs;
        for (int i = 0; i < options.runs; ++i) {
            const std::optional<Run> run = startRun(backend, options);
            if (!run)
                return 1;
            runs << *run;
        }
        QList<Figures> table;
        met = report(backend, runs, table) && met;
        const double p99 = table[p99Figure].at(0.5);
        const double growth = table[growthFigure].at(0.5);
        if (backend == QLatin1String("software") && (p99 > frameBoundMs || growth > growthBoundMb)) {
            qWarning("  the median run misses a bound: p99 frame %.2f ms (at most %.0f), growth %.2f MB (at most %.0f)",
                     p99, frameBoundMs, growth, growthBoundMb);
            met = false;
        }
    }
    return met ? 0 : 1;
}
