#pragma once

#include <support/standard_method_codec.h>

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class BinaryMessenger;

// The dashboard's end of the host's tray channel. While the dashboard is
// shown it serves "navigate" with "connection", "usage" or "settings" by
// asking for that page; another page name does nothing, another method is
// not implemented here.
class TrayNavigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr char channelName[] = "com.orvanta.user/tray";

    // Without a messenger (a screen tested on its own) nothing ever calls.
    // No default: QML would make a singleton that can be made without
    // arguments itself, past create() and the host's messenger.
    explicit TrayNavigation(BinaryMessenger *messenger, QObject *parent = nullptr);
    ~TrayNavigation() override;

    // Makes `navigation` the singleton the screens of `engine` see.
    static void provideTo(QQmlEngine &engine, TrayNavigation &navigation);
    static TrayNavigation *create(QQmlEngine *engine, QJSEngine *);

    // The dashboard serves the channel from its creation to its end.
    Q_INVOKABLE void serve(bool serving);
    // The answer to one call on the channel; a known page emits
    // `pageRequested` with its index (0, 1, 2).
    MethodResult answer(const QString &method, const QVariant &argument);

signals:
    void pageRequested(int page);

private:
    QPointer<BinaryMessenger> m_messenger;
};

} // namespace tavrin
