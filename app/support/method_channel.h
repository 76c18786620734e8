#pragma once

#include "standard_method_codec.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tavrin {

// The in-process messenger between the host and the application module: named
// channels carrying encoded bytes. The host creates and owns it; both sides
// use it on the event loop's thread only.
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    // Answers one message. Nullopt (or no bytes) means "not implemented".
    using Reply = std::function<void(std::optional<QByteArray> reply)>;
    // Receives a copy of the message and answers it through `reply`, now or
    // later. Only the first answer counts; a reply dropped unanswered answers
    // "not implemented" by itself, so no sender is left waiting on a handler
    // that forgot.
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    explicit BinaryMessenger(QObject *parent = nullptr);
    ~BinaryMessenger() override;

    // An empty handler removes the channel's handler.
    void setMessageHandler(const QString &channel, Handler handler);

    // Hands a copy of `message` to the channel's handler at once. `onReply`
    // always runs exactly once, later, from the event loop, never inside
    // send() or the handler: a coroutine awaiting it cannot resume in the
    // middle of the other side's code. A channel without a handler replies
    // with no bytes.
    void send(const QString &channel, const QByteArray &message,
              std::function<void(std::optional<QByteArray>)> onReply);

private:
    QHash<QString, Handler> m_handlers;
};

// The other side answered with an error reply.
class PlatformChannelFailure : public std::runtime_error {
public:
    PlatformChannelFailure(QString code, QString message);

    QString code;
    QString message;
};

// Nobody on the other side implements the method (or the channel).
class MissingPluginFailure : public std::runtime_error {
public:
    MissingPluginFailure(QString channel, QString method);

    QString channel;
    QString method;
    QString message;
};

// Method calls over one named channel of a messenger, in the standard method
// encoding. Cheap to create; it keeps no state of its own beyond the name, so
// a handler set through it stays registered after the object is gone.
class MethodChannel {
public:
    using MethodCallHandler = std::function<MethodResult(const QString &method, const QVariant &argument)>;

    MethodChannel(BinaryMessenger &messenger, QString name);

    const QString &name() const { return m_name; }

    // Calls `method` on the other side and returns its success value.
    // Throws PlatformChannelFailure for an error reply (also for a reply that
    // does not decode, as code "malformed_reply"), MissingPluginFailure for
    // "not implemented", and MethodCodecFailure for an argument the encoding
    // cannot carry.
    //
    // There is no time limit here on purpose: the host answers every call
    // synchronously inside send(), and the messenger turns a reply dropped
    // unanswered into "not implemented", so the wait ends within one turn of
    // the event loop. A handler that answers later is responsible for
    // bounding its own work.
    //
    // The parameters are taken by value and nothing of `this` is touched
    // after the wait, so the channel object may go away during the call.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument = {});

    // Serves calls arriving on this channel; an empty handler stops serving.
    // Every call gets exactly one reply: a call that does not decode is
    // answered with error "malformed_call", a handler that throws or returns
    // a value the encoding cannot carry with error "handler_failed".
    void setMethodCallHandler(MethodCallHandler handler);

private:
    QPointer<BinaryMessenger> m_messenger;
    QString m_name;
};

} // namespace tavrin
