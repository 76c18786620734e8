#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace tavrin {

// A value the standard method encoding cannot carry: a kind other than null,
// bool, int, uint, qlonglong, qulonglong, QString, QByteArray, QVariantList and
// QVariantMap, a string or byte array too long for a 32-bit length, or nesting
// deeper than the decoder accepts. Always a programming error of the sender.
class MethodCodecFailure : public std::runtime_error {
public:
    explicit MethodCodecFailure(const char *what) : std::runtime_error(what) {}
};

// What a method call handler answers, and what a reply envelope carries.
class MethodResult {
public:
    enum class Kind { Success, Error, NotImplemented };

    static MethodResult success(QVariant value = {});
    static MethodResult error(QString code, QString message);
    static MethodResult notImplemented();

    Kind kind() const { return m_kind; }
    // The success value; null for the other kinds.
    const QVariant &value() const { return m_value; }
    // The error's code and message; empty for the other kinds.
    const QString &errorCode() const { return m_code; }
    const QString &errorMessage() const { return m_message; }

    bool operator==(const MethodResult &other) const = default;

private:
    MethodResult(Kind kind, QVariant value, QString code, QString message);

    Kind m_kind;
    QVariant m_value;
    QString m_code;
    QString m_message;
};

struct MethodCall {
    QString method;
    QVariant argument;
};

// The bytes between host and module: Qt's own QDataStream serialisation of
// QVariant at a pinned stream version, so both sides agree whatever Qt they
// were built with.
//
// Encoding goes through Qt's writer after the value has been checked and
// rebuilt from plain copies. Decoding does not use Qt's QVariant reader: that
// one reserves whatever element count the bytes claim, recurses without
// limit and instantiates any registered type by name, so a damaged or hostile
// message could exhaust memory or the stack. The reader here accepts exactly
// the kinds above, bounds the element counts of all containers together by
// the size of the message, limits nesting and insists on the whole message
// being consumed; anything else is nullopt.

// Throws MethodCodecFailure for an argument the encoding cannot carry.
QByteArray encodeMethodCall(const QString &method, const QVariant &argument);
// Nullopt for any message that does not decode; never throws.
std::optional<MethodCall> decodeMethodCall(const QByteArray &message);

// "Not implemented" is the empty envelope. Throws MethodCodecFailure for a
// success value the encoding cannot carry.
QByteArray encodeReplyEnvelope(const MethodResult &result);
// Nullopt for any envelope that does not decode; never throws.
std::optional<MethodResult> decodeReplyEnvelope(const QByteArray &envelope);

// How deep lists and maps may nest inside one value.
inline constexpr int maximumValueNesting = 64;

} // namespace tavrin
