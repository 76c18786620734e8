/*
 * Connects the host's tray channel to the screens of one engine. provideTo() stores the object as
 * a property of the engine, and create() finds it there when QML asks for the singleton. serve()
 * sets or clears the channel's handler, which passes calls to answer(), and that turns a page name
 * into pageRequested().
 */
#include "tray_navigation.h"

#include <support/method_channel.h>

#include <QQmlEngine>
#include <QStringList>

namespace tavrin {

namespace {

constexpr char engineNavigationKey[] = "tavrinTrayNavigation";

} // namespace

TrayNavigation::TrayNavigation(BinaryMessenger *messenger, QObject *parent) : QObject(parent), m_messenger(messenger)
{
}

TrayNavigation::~TrayNavigation()
{
    serve(false);
}

void TrayNavigation::provideTo(QQmlEngine &engine, TrayNavigation &navigation)
{
    engine.setProperty(engineNavigationKey, QVariant::fromValue(&navigation));
}

TrayNavigation *TrayNavigation::create(QQmlEngine *engine, QJSEngine *)
{
    if (auto *provided = engine->property(engineNavigationKey).value<TrayNavigation *>()) {
        // Without this the engine would treat the singleton returned by create() as its own to
        // delete, whatever owner C++ gave it.
        QJSEngine::setObjectOwnership(provided, QJSEngine::CppOwnership);
        return provided;
    }
    return new TrayNavigation(nullptr); // the engine owns it
}

void TrayNavigation::serve(bool serving)
{
    if (!m_messenger)
        return;
    MethodChannel channel(*m_messenger, QString::fromLatin1(channelName));
    if (!serving) {
        channel.setMethodCallHandler({});
        return;
    }
    channel.setMethodCallHandler(
        [self = QPointer<TrayNavigation>(this)](const QString &method, const QVariant &argument) {
            // The handler holds a guarded pointer, so a call that comes after this object is gone
            // is answered as not implemented.
            return self ? self->answer(method, argument) : MethodResult::notImplemented();
        });
}

MethodResult TrayNavigation::answer(const QString &method, const QVariant &argument)
{
    if (method != QLatin1String("navigate"))
        return MethodResult::notImplemented();
    static const QStringList pages{QStringLiteral("connection"), QStringLiteral("usage"), QStringLiteral("settings")};
    // The position in the list is the number emitted: "usage" gives 1. An unknown name gives -1,
    // emits nothing and still counts as success.
    const auto page = pages.indexOf(argument.toString());
    if (page >= 0)
        emit pageRequested(int(page));
    return MethodResult::success();
}

} // namespace tavrin
