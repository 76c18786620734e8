/*
 * Drives the loaded screens from login to disconnection and saves four pictures of each state, one
 * per size and theme. Each step acts on an object looked up in the window, then runs the event
 * loop until the state or a property shows the result; a timeout or a missing object throws and
 * ends the tour. The steps depend on their order: the later ones need the dashboard that the login
 * brings up, and the last one closes the connection made for the catalog pictures. A counter of
 * swapped frames makes sure a picture is taken only after a fresh frame.
 */
#include "screenshot_tour.h"

#include <app_state/vpn_state.h>
#include <ui/dashboard/dashboard_actions.h>
#include <ui/login/login_form.h>
#include <ui/shell/page_zoom.h>
#include <ui/theme/theme_palette.h>

#include <QCursor>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <stdexcept>
#include <string>

namespace tavrin::demo {

namespace {

using namespace std::chrono_literals;

struct Look {
    const char *name;
    ThemePalette::Mode mode;
};
constexpr Look looks[] = {{"light", ThemePalette::Mode::light}, {"dark", ThemePalette::Mode::dark}};
const QSize sizes[] = {{1280, 800}, {820, 720}};

// The dashboard's pages in the order the navigation lists them.
enum Page { connectionPageIndex, usagePageIndex, settingsPageIndex };

// A named object below the window: the screens come and go in loaders, so
// nothing is kept between steps.
template<class T>
T *findObject(QQuickWindow &window, const QString &name = {})
{
    // An empty name matches the first object of type T. The result is null when neither the window
    // nor its content item has a match.
    if (T *found = window.findChild<T *>(name))
        return found;
    return window.contentItem()->findChild<T *>(name);
}

template<class T>
T &requireObject(QQuickWindow &window, const QString &name = {})
{
    if (T *found = findObject<T>(window, name))
        return *found;
    throw std::runtime_error("the window shows no " + std::string(T::staticMetaObject.className()) + " "
                             + name.toStdString());
}

} // namespace

ScreenshotTour::ScreenshotTour(QQuickWindow &window, VpnState &state, ThemePalette &theme, QString folder,
                               Account account, QString workingNode, QString testedNode)
    : m_window(window), m_state(state), m_theme(theme), m_folder(std::move(folder)), m_account(std::move(account)),
      m_workingNode(std::move(workingNode)), m_testedNode(std::move(testedNode))
{
    // With the window as context object the count runs in the window's thread even when a render
    // thread emits the signal, so m_frames needs no lock.
    QObject::connect(&m_window, &QQuickWindow::frameSwapped, &m_window, [this] { ++m_frames; });
}

void ScreenshotTour::run()
{
    waitFor("the window on screen", [this] { return m_window.isExposed(); });
    // The pointer rests outside the window, where it hovers nothing and
    // opens no tooltip.
    if (QScreen *screen = m_window.screen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
    login();
    catalog();
    pages();
    zoom();
    finish();
}

void ScreenshotTour::login()
{
    // ready() is asked first because loginForm() throws, rather than yielding false, while there
    // is no form.
    waitFor("the login form usable", [this] { return m_state.ready() && loginForm().usable(); });
    shoot(QStringLiteral("login"));

    LoginForm &form = loginForm();
    form.setAccount(m_account.username);
    // The suffix makes the password differ from the account's, whatever that is.
    form.setPassword(m_account.password + QStringLiteral("-wrong"));
    form.submit();
    // The notice alone is not enough: the form must be usable again for the second attempt below.
    waitFor("the refused login", [this] { return m_state.notice().has_value() && loginForm().usable(); });
    shoot(QStringLiteral("login-failed"));

    // Only the password is set anew; the account name entered above has to stay in the form.
    loginForm().setPassword(m_account.password);
    loginForm().submit();
    // findObject() returns null while the dashboard is still loading, which keeps the wait going;
    // requireObject() would throw and end it.
    waitFor("the catalog and usage", [this] {
        return m_state.session().signedIn() && !m_state.catalog().nodes().isEmpty()
            && m_state.catalog().usage().has_value() && findObject<DashboardActions>(m_window);
    });
}

void ScreenshotTour::catalog()
{
    shoot(QStringLiteral("catalog"));

    // The question a connection in a system proxy mode asks first, as a
    // card's tap asks it; answered no.
    dashboardActions().setMode(int(ConnectionMode::pac));
    waitFor("the PAC mode", [this] { return m_state.connection().mode() == ConnectionMode::pac; });
    // A QML function with untyped parameters takes its arguments as QVariant. The call's result is
    // not looked at, so a failed call shows up as a missing question or a timeout below.
    QMetaObject::invokeMethod(&dashboard(), "connectNode", Q_ARG(QVariant, m_workingNode));
    QObject &question = requireObject<QObject>(m_window, QStringLiteral("connectionQuestion"));
    waitFor("the connection question", [&question] { return question.property("opened").toBool(); });
    shoot(QStringLiteral("connection-question"));
    QMetaObject::invokeMethod(&question, "reject");
    waitFor("the question closed", [&question] { return !question.property("visible").toBool(); });

    const MeasurementState &tests = m_state.measurements();
    // Three results make the picture show a run in progress, with some nodes done while the run
    // goes on.
    const auto testing = [&tests] { return tests.measuringManually() && tests.measurements().size() >= 3; };
    const auto startTests = [this, testing] {
        dashboardActions().measureAllNodes();
        waitFor("a test run with results", testing, 60s);
    };
    startTests();
    // The run may end before all four pictures are taken; shoot() then starts another, and
    // startTests returns only once `testing` holds again.
    shoot(QStringLiteral("catalog-testing"), testing, startTests);
    dashboardActions().stopMeasurements();
    // The queue must be empty too, so that the wait for the single node's test below is not mixed
    // up with leftovers of this run.
    waitFor("the test run stopped", [&tests] { return !tests.measuringManually() && tests.queuedCount() == 0; });

    // An all-node run only checks exits; a node's own test also measures
    // its latency and speed, which its card then shows.
    dashboardActions().measureNode(m_testedNode);
    waitFor(
        "the node's own test",
        [this, &tests] {
            const NodeMeasurement *measured = tests.measurements().find(m_testedNode);
            return !tests.measuringManually() && measured && measured->downloadMbps;
        },
        60s);

    // Goes through the actions rather than the dashboard's connectNode, and no question is
    // answered on this path although the mode is still PAC.
    dashboardActions().connectNode(m_workingNode);
    // Once the rates and the latency arrived, which the card shows.
    waitFor(
        "the connection's rates",
        [this] {
            // Stats may be absent at first, and a missing downlink rate counts as 0, so both keep
            // the wait going until traffic has flowed.
            const auto &stats = m_state.connection().stats();
            return m_state.connection().phase() == ConnectionPhase::connected && m_state.connectedLatencyMs() && stats
                && stats->downlinkMbps.value_or(0) > 0;
        },
        60s);
    shoot(QStringLiteral("catalog-connected"));
}

void ScreenshotTour::pages()
{
    setPage(usagePageIndex);
    shoot(QStringLiteral("usage"));
    setPage(settingsPageIndex);
    shoot(QStringLiteral("settings"));
    showDialog("passwordDialog", true);
    shoot(QStringLiteral("password-dialog"));
    showDialog("passwordDialog", false);
    showDialog("routingDialog", true);
    shoot(QStringLiteral("routing-dialog"));
    showDialog("routingDialog", false);
    // Back to the first page, which the zoom pictures then show.
    setPage(connectionPageIndex);
}

void ScreenshotTour::zoom()
{
    for (const int percent : {PageZoom::minimumPercent, PageZoom::maximumPercent}) {
        pageZoom().setZoom(percent);
        shoot(QStringLiteral("zoom-%1").arg(percent));
    }
    pageZoom().resetZoom();
}

// Leaves nothing running: the core stops with the connection.
void ScreenshotTour::finish()
{
    dashboardActions().disconnect();
    waitFor("the disconnection", [this] { return m_state.connection().phase() == ConnectionPhase::disconnected; });
}

void ScreenshotTour::shoot(const QString &name, const Condition &holds, const std::function<void()> &restore)
{
    // Counts states, not files: the four pictures of a state share one number, which keeps them
    // together when sorted by name.
    ++m_shot;
    for (const QSize &size : sizes) {
        m_window.resize(size);
        waitFor("the window resized", [this, size] { return m_window.size() == size; });
        for (const Look &look : looks) {
            m_theme.setMode(look.mode);
            // The window's colour reaching the new surface colour tells that the screens have
            // taken up the theme.
            waitFor("the theme's colours", [this] { return m_window.color() == m_theme.surface(); });
            // Checked for every picture and before settle(), so that a restored state is also
            // drawn before the grab. Whoever passes `holds` must pass `restore` as well, since
            // calling an empty std::function throws.
            if (holds && !holds())
                restore();
            settle();
            // The third state in the light theme at the first size becomes
            // "03-catalog-light-1280x800.png".
            grab(QStringLiteral("%1-%2-%3-%4x%5.png")
                     .arg(m_shot, 2, 10, QLatin1Char('0'))
                     .arg(name, QLatin1String(look.name))
                     .arg(size.width())
                     .arg(size.height()));
        }
    }
}

void ScreenshotTour::grab(const QString &file)
{
    const QString path = QDir(m_folder).filePath(file);
    if (!m_window.grabWindow().save(path))
        throw std::runtime_error("cannot save " + path.toStdString());
    m_saved << path;
}

void ScreenshotTour::waitFor(const char *what, const Condition &condition, std::chrono::milliseconds limit)
{
    // qWaitFor() processes events between its checks, which lets the screens, and a service in the
    // same process, move on. The condition is run repeatedly, so it must not change anything.
    if (!QTest::qWaitFor(condition, int(limit.count())))
        throw std::runtime_error(std::string("timed out waiting for ") + what);
}

void ScreenshotTour::settle()
{
    // Read before update(), so that the frame requested here counts. Without that request a screen
    // at rest might draw no further frame, and the wait would time out.
    const int before = m_frames;
    m_window.update();
    waitFor("a frame", [this, before] { return m_frames > before; });
}

void ScreenshotTour::setPage(int page)
{
    dashboard().setProperty("page", page);
    settle();
}

void ScreenshotTour::showDialog(const char *property, bool shown)
{
    // A property that is missing or holds no object gives null here.
    QObject *dialog = settingsPage().property(property).value<QObject *>();
    if (!dialog)
        throw std::runtime_error(std::string("the settings page has no ") + property);
    QMetaObject::invokeMethod(dialog, shown ? "open" : "close");
    // `opened` turns true once the opening transition ended; `visible` turns
    // false once the closing one did.
    waitFor(property, [dialog, shown] {
        return shown ? dialog->property("opened").toBool() : !dialog->property("visible").toBool();
    });
}

QObject &ScreenshotTour::dashboard() const
{
    // Asking for a QQuickItem leaves out objects of the same name that are not visual items;
    // callers need only its properties and methods by name.
    return requireObject<QQuickItem>(m_window, QStringLiteral("dashboard"));
}

QObject &ScreenshotTour::settingsPage() const
{
    return requireObject<QQuickItem>(m_window, QStringLiteral("settingsPage"));
}

LoginForm &ScreenshotTour::loginForm() const
{
    return requireObject<LoginForm>(m_window);
}

DashboardActions &ScreenshotTour::dashboardActions() const
{
    return requireObject<DashboardActions>(m_window);
}

PageZoom &ScreenshotTour::pageZoom() const
{
    return requireObject<PageZoom>(m_window);
}

} // namespace tavrin::demo
