// The screenshots of the demo: the client's screens, as the client loads
// them, against the demo service in this same process.
//
//   tavrin_screenshots [folder]      default: build/screenshots below the sources
//
// One process rather than the demo driving a client it started: the pictures
// need the screens' own objects (the login form, the dashboard's actions,
// the zoom and the theme), which only the process that loaded the QML can
// reach, and the service must answer while the driver waits. The program is
// built next to the client (see CMakeLists.txt) because the client looks for
// its core beside its own executable. Every folder the client or Qt writes
// to (storage, session key, registry stand-in, caches, HOME) points below
// the build's screenshot-home, emptied at every start.

#include "demo_service.h"
#include "demo_setup.h"
#include "screenshot_tour.h"
#include "traffic_pump.h"

#include <session_channel.h>

#include <app_state/vpn_state.h>
#include <support/method_channel.h>
#include <ui/shell/tavrin_app.h>
#include <ui/theme/theme_palette.h>

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickStyle>
#include <QQuickWindow>

#include <iostream>

using namespace tavrin;

namespace {

// Before the application object exists, so that nothing Qt sets up reads
// the user's own folders.
void pointFoldersBelow(const QString &home)
{
    const QDir folder(home);
    for (const auto &[variable, name] : {std::pair{"HOME", "home"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
        QDir().mkpath(folder.filePath(QString::fromLatin1(name)));
        qputenv(variable, QFile::encodeName(folder.filePath(QString::fromLatin1(name))));
    }
}

// The folders, registry stand-in and core script the demo gives its client.
void adoptClientEnvironment(const demo::DemoService &service)
{
    const QProcessEnvironment environment = service.clientEnvironment(QProcessEnvironment());
    for (const QString &name : environment.keys())
        qputenv(name.toLocal8Bit().constData(), environment.value(name).toLocal8Bit());
}

// The first two nodes of the catalog that connect and pass their tests.
QStringList workingNodesOf(const demo::DemoCatalog &catalog)
{
    const QStringList failing = {catalog.deniedNode, catalog.refusingNode, catalog.rejectingNode};
    QStringList working;
    for (const auto &item : catalog.items) {
        const QString id = QString::fromStdString(item["id"].get<std::string>());
        if (!failing.contains(id) && working.size() < 2)
            working << id;
    }
    if (working.size() < 2)
        throw std::runtime_error("the demo catalog has too few nodes that connect");
    return working;
}

// The theme singleton the window's screens bind to, as they name it.
ThemePalette &themeOf(QQuickWindow &window)
{
    QQmlExpression expression(qmlContext(&window), &window, QStringLiteral("Theme"));
    auto *theme = qobject_cast<ThemePalette *>(expression.evaluate().value<QObject *>());
    if (!theme)
        throw std::runtime_error("the window's screens have no Theme");
    return *theme;
}

int takeScreenshots(const QString &folder)
{
    demo::adoptDemoMaterial();
    const QString home = demo::freshDemoHome(QStringLiteral(TAVRIN_SCREENSHOT_HOME));
    demo::DemoService service(30, home, TAVRIN_DEMO_PORT);
    demo::TrafficPump pump([&service] { return service.coreRecords(); });
    adoptClientEnvironment(service);

    BinaryMessenger messenger;
    host::registerSessionChannel(messenger);
    QQmlApplicationEngine engine;
    TavrinApp app(engine, messenger, {});
    if (!app.window())
        throw std::runtime_error("the screens did not load");

    const demo::DemoAccount &account = service.accounts().constFirst();
    const QStringList working = workingNodesOf(service.catalog());
    demo::ScreenshotTour tour(*app.window(), app.model(), themeOf(*app.window()), folder,
                              {account.username, account.password}, working.at(0), working.at(1));
    tour.run();
    std::cout << tour.saved().size() << " screenshots in " << QDir(folder).absolutePath().toStdString() << std::endl;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    pointFoldersBelow(QStringLiteral(TAVRIN_SCREENSHOT_HOME));
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tavrin"));
    QGuiApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QStringList arguments = QGuiApplication::arguments();
    const QString folder = arguments.size() > 1 ? arguments.at(1) : QStringLiteral(TAVRIN_SCREENSHOT_FOLDER);
    if (!QDir().mkpath(folder)) {
        std::cerr << "tavrin_screenshots: cannot make " << folder.toStdString() << "\n";
        return 1;
    }
    try {
        return takeScreenshots(folder);
    } catch (const std::exception &failure) {
        std::cerr << "tavrin_screenshots: " << failure.what() << "\n";
        return 1;
    }
}
