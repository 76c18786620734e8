#include "method_channel.h"

#include "completion.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>
#include <utility>

namespace tavrin {

namespace {

// Both sides get their own bytes: nothing the other side holds can change
// under them, whatever it does with its copy afterwards.
QByteArray ownCopy(const QByteArray &bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

// Shared by every copy of one Reply handed to a handler. The first answer
// wins; if the last copy goes without any answer, it answers "not
// implemented" itself. Delivery is always posted to the application object,
// not to the messenger, so a reply still arrives when the messenger is
// destroyed between the call and the answer.
class ReplyOnce {
public:
    ReplyOnce(std::function<void(std::optional<QByteArray>)> deliver, QString channel)
        : m_deliver(std::move(deliver)), m_channel(std::move(channel))
    {
    }

    ReplyOnce(const ReplyOnce &) = delete;
    ReplyOnce &operator=(const ReplyOnce &) = delete;

    ~ReplyOnce()
    {
        if (!m_answered)
            post(std::nullopt);
    }

    void answer(std::optional<QByteArray> reply)
    {
        if (m_answered) {
            qWarning("A second reply on channel %s was dropped", qUtf8Printable(m_channel));
            return;
        }
        m_answered = true;
        post(std::move(reply));
    }

private:
    void post(std::optional<QByteArray> reply)
    {
        QCoreApplication *application = QCoreApplication::instance();
        if (!m_deliver || !application)
            return;
        if (reply)
            reply = ownCopy(*reply);
        QMetaObject::invokeMethod(
            application, [deliver = m_deliver, reply = std::move(reply)] { deliver(reply); }, Qt::QueuedConnection);
    }

    std::function<void(std::optional<QByteArray>)> m_deliver;
    QString m_channel;
    bool m_answered = false;
};

const QString malformedReplyCode = QStringLiteral("malformed_reply");

std::optional<QByteArray> answerCall(const MethodChannel::MethodCallHandler &handler, const QByteArray &message)
{
    const auto call = decodeMethodCall(message);
    if (!call) {
        return encodeReplyEnvelope(MethodResult::error(QStringLiteral("malformed_call"),
                                                       QStringLiteral("The method call could not be decoded")));
    }
    try {
        const MethodResult result = handler(call->method, call->argument);
        if (result.kind() == MethodResult::Kind::NotImplemented)
            return std::nullopt;
        return encodeReplyEnvelope(result);
    } catch (...) {
        // The sender must get its one reply whatever went wrong here; what
        // went wrong may involve the caller's data, so it is not repeated.
        return encodeReplyEnvelope(
            MethodResult::error(QStringLiteral("handler_failed"), QStringLiteral("The method call handler failed")));
    }
}

} // namespace

BinaryMessenger::BinaryMessenger(QObject *parent) : QObject(parent)
{
    if (!QCoreApplication::instance())
        throw std::logic_error(
            "BinaryMessenger delivers replies through the event loop and needs an application object");
}

BinaryMessenger::~BinaryMessenger() = default;

void BinaryMessenger::setMessageHandler(const QString &channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

void BinaryMessenger::send(const QString &channel, const QByteArray &message,
                           std::function<void(std::optional<QByteArray>)> onReply)
{
    auto once = std::make_shared<ReplyOnce>(std::move(onReply), channel);
    const auto found = m_handlers.constFind(channel);
    if (found == m_handlers.cend()) {
        once->answer(std::nullopt);
        return;
    }
    // A copy, so a handler may replace or remove itself while it runs.
    const Handler handler = found.value();
    handler(ownCopy(message),
            [once = std::move(once)](std::optional<QByteArray> reply) { once->answer(std::move(reply)); });
}

PlatformChannelFailure::PlatformChannelFailure(QString code_, QString message_)
    : std::runtime_error(QStringLiteral("%1: %2").arg(code_, message_).toStdString()), code(std::move(code_)),
      message(std::move(message_))
{
}

MissingPluginFailure::MissingPluginFailure(QString channel_, QString method_)
    : std::runtime_error(
        QStringLiteral("No implementation for method %1 on channel %2").arg(method_, channel_).toStdString()),
      channel(std::move(channel_)), method(std::move(method_)), message(QString::fromStdString(what()))
{
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, QString name)
    : m_messenger(&messenger), m_name(std::move(name))
{
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant argument)
{
    const QString channel = m_name;
    const QByteArray message = encodeMethodCall(method, argument);
    Completion<std::optional<QByteArray>> replied;
    if (BinaryMessenger *messenger = m_messenger.data()) {
        messenger->send(channel, message,
                        [replied](std::optional<QByteArray> reply) { replied.resolve(std::move(reply)); });
    } else {
        // Nobody is left to answer.
        replied.resolve(std::optional<QByteArray>());
    }
    const std::optional<QByteArray> reply = co_await replied.wait();

    const auto result = decodeReplyEnvelope(reply.value_or(QByteArray()));
    if (!result)
        throw PlatformChannelFailure(malformedReplyCode, QStringLiteral("The reply could not be decoded"));
    if (result->kind() == MethodResult::Kind::Success)
        co_return result->value();
    if (result->kind() == MethodResult::Kind::Error)
        throw PlatformChannelFailure(result->errorCode(), result->errorMessage());
    throw MissingPluginFailure(channel, method);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!m_messenger)
        return;
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    m_messenger->setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray &message, const BinaryMessenger::Reply &reply) {
            reply(answerCall(handler, message));
        });
}

} // namespace tavrin
