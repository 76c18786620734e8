#include "standard_method_codec.h"

#include <QDataStream>
#include <QIODevice>
#include <QMetaType>

namespace tavrin {

MethodResult::MethodResult(Kind kind, QVariant value, QString code, QString message)
    : m_kind(kind), m_value(std::move(value)), m_code(std::move(code)), m_message(std::move(message))
{
}

MethodResult MethodResult::success(QVariant value)
{
    return MethodResult(Kind::Success, std::move(value), {}, {});
}

MethodResult MethodResult::error(QString code, QString message)
{
    return MethodResult(Kind::Error, {}, std::move(code), std::move(message));
}

MethodResult MethodResult::notImplemented()
{
    return MethodResult(Kind::NotImplemented, {}, {}, {});
}

namespace {

// Qt 6.0 through 6.6 share this format; pinning it keeps a newer Qt on one
// side from switching to 64-bit lengths on its own.
constexpr auto streamVersion = QDataStream::Qt_6_4;

enum EnvelopeTag : quint8 { successTag = 0, errorTag = 1 };

// The smallest encodings: a value is at least its type id and null flag, a
// map entry adds at least a key length. Every element of every list and map
// in a message takes at least that many bytes of its own, so the claimed
// counts of all containers together are held to what the whole message
// could carry. Checking each count against the remaining bytes alone would
// not do: every level of nesting could claim them all again.
constexpr qint64 minimumValueBytes = 4 + 1;
constexpr qint64 minimumMapEntryBytes = 4 + minimumValueBytes;

// A 32-bit length of 0xffffffff means "null", so one less is the most.
constexpr quint64 maximumEncodedLength = 0xfffffffeu;

void checkString(const QString &text)
{
    if (quint64(text.size()) * 2 > maximumEncodedLength)
        throw MethodCodecFailure("string too long for the standard method encoding");
}

// A plain copy of `value` with Qt's writer in mind: only the allowed kinds,
// and the null flag set as a freshly made value has it, so the bytes of equal
// values are equal.
QVariant canonical(const QVariant &value, int containersAbove)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QVariant();
    case QMetaType::Bool:
        return QVariant(value.value<bool>());
    case QMetaType::Int:
        return QVariant(value.value<int>());
    case QMetaType::UInt:
        return QVariant(value.value<uint>());
    case QMetaType::LongLong:
        return QVariant(value.value<qlonglong>());
    case QMetaType::ULongLong:
        return QVariant(value.value<qulonglong>());
    case QMetaType::QString: {
        QString text = value.toString();
        checkString(text);
        return QVariant(std::move(text));
    }
    case QMetaType::QByteArray: {
        QByteArray bytes = value.toByteArray();
        if (quint64(bytes.size()) > maximumEncodedLength)
            throw MethodCodecFailure("byte array too long for the standard method encoding");
        return QVariant(std::move(bytes));
    }
    case QMetaType::QVariantList: {
        if (containersAbove >= maximumValueNesting)
            throw MethodCodecFailure("value nested too deeply for the standard method encoding");
        const QVariantList source = value.toList();
        QVariantList copy;
        copy.reserve(source.size());
        for (const QVariant &element : source)
            copy.append(canonical(element, containersAbove + 1));
        return QVariant(std::move(copy));
    }
    case QMetaType::QVariantMap: {
        if (containersAbove >= maximumValueNesting)
            throw MethodCodecFailure("value nested too deeply for the standard method encoding");
        const QVariantMap source = value.toMap();
        QVariantMap copy;
        for (auto entry = source.cbegin(); entry != source.cend(); ++entry) {
            checkString(entry.key());
            copy.insert(entry.key(), canonical(entry.value(), containersAbove + 1));
        }
        return QVariant(std::move(copy));
    }
    default:
        throw MethodCodecFailure("value kind not carried by the standard method encoding");
    }
}

template<typename Write>
QByteArray written(Write write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    write(stream);
    return bytes;
}

// Reads exactly what canonical() lets Qt's writer produce; every deviation
// turns the whole message into nullopt.
class StrictReader {
public:
    explicit StrictReader(const QByteArray &bytes) : m_stream(bytes), m_unclaimedBytes(bytes.size())
    {
        m_stream.setVersion(streamVersion);
    }

    bool ok() const { return m_stream.status() == QDataStream::Ok; }
    bool atEnd() const { return ok() && m_stream.atEnd(); }

    std::optional<quint8> readTag()
    {
        quint8 tag = 0;
        m_stream >> tag;
        return ok() ? std::optional(tag) : std::nullopt;
    }

    std::optional<QString> readString()
    {
        QString text;
        m_stream >> text;
        return ok() ? std::optional(std::move(text)) : std::nullopt;
    }

    std::optional<QVariant> readValue(int containersAbove)
    {
        quint32 type = 0;
        qint8 nullFlag = 0;
        m_stream >> type >> nullFlag;
        if (!ok())
            return std::nullopt;
        if (type == QMetaType::UnknownType)
            return nullFlag == 1 ? std::optional(QVariant()) : std::nullopt;
        if (nullFlag != 0)
            return std::nullopt;
        switch (type) {
        case QMetaType::Bool: {
            qint8 flag = 0;
            m_stream >> flag;
            if (!ok() || (flag != 0 && flag != 1))
                return std::nullopt;
            return QVariant(flag == 1);
        }
        case QMetaType::Int:
            return readPlain<qint32>();
        case QMetaType::UInt:
            return readPlain<quint32>();
        case QMetaType::LongLong:
            return readPlain<qint64>();
        case QMetaType::ULongLong:
            return readPlain<quint64>();
        case QMetaType::QString:
            return readPlain<QString>();
        case QMetaType::QByteArray:
            // Qt reads the bytes in bounded steps, so a claimed length
            // beyond the message costs no more than the message itself.
            return readPlain<QByteArray>();
        case QMetaType::QVariantList:
            return readList(containersAbove);
        case QMetaType::QVariantMap:
            return readMap(containersAbove);
        default:
            return std::nullopt;
        }
    }

private:
    template<typename T>
    std::optional<QVariant> readPlain()
    {
        T value{};
        m_stream >> value;
        return ok() ? std::optional(QVariant(std::move(value))) : std::nullopt;
    }

    std::optional<quint32> readCount(qint64 minimumElementBytes, int containersAbove)
    {
        quint32 count = 0;
        m_stream >> count;
        if (!ok() || containersAbove >= maximumValueNesting)
            return std::nullopt;
        if (count > m_stream.device()->bytesAvailable() / minimumElementBytes
            || count > m_unclaimedBytes / minimumElementBytes)
            return std::nullopt;
        m_unclaimedBytes -= count * minimumElementBytes;
        return count;
    }

    std::optional<QVariant> readList(int containersAbove)
    {
        const auto count = readCount(minimumValueBytes, containersAbove);
        if (!count)
            return std::nullopt;
        QVariantList list;
        list.reserve(*count);
        for (quint32 index = 0; index < *count; ++index) {
            auto element = readValue(containersAbove + 1);
            if (!element)
                return std::nullopt;
            list.append(std::move(*element));
        }
        return QVariant(std::move(list));
    }

    std::optional<QVariant> readMap(int containersAbove)
    {
        const auto count = readCount(minimumMapEntryBytes, containersAbove);
        if (!count)
            return std::nullopt;
        QVariantMap map;
        for (quint32 index = 0; index < *count; ++index) {
            auto key = readString();
            if (!key)
                return std::nullopt;
            auto element = readValue(containersAbove + 1);
            // A repeated key would silently drop one of the values.
            if (!element || map.contains(*key))
                return std::nullopt;
            map.insert(std::move(*key), std::move(*element));
        }
        return QVariant(std::move(map));
    }

    QDataStream m_stream;
    // What the containers read so far have not yet claimed for their elements.
    qint64 m_unclaimedBytes;
};

// The decoders' promise that a message which does not decode, for whatever
// reason, is nullopt and never an exception: their callers answer every
// message, and an allocation failure is no reason to drop one.
template<typename Decode>
auto nulloptOnFailure(Decode decode) noexcept -> decltype(decode())
{
    try {
        return decode();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QByteArray encodeMethodCall(const QString &method, const QVariant &argument)
{
    if (method.isEmpty())
        throw MethodCodecFailure("a method call needs a method name");
    checkString(method);
    const QVariant value = canonical(argument, 0);
    return written([&](QDataStream &stream) { stream << method << value; });
}

std::optional<MethodCall> decodeMethodCall(const QByteArray &message)
{
    return nulloptOnFailure([&]() -> std::optional<MethodCall> {
        StrictReader reader(message);
        auto method = reader.readString();
        if (!method || method->isEmpty())
            return std::nullopt;
        auto argument = reader.readValue(0);
        if (!argument || !reader.atEnd())
            return std::nullopt;
        return MethodCall{std::move(*method), std::move(*argument)};
    });
}

QByteArray encodeReplyEnvelope(const MethodResult &result)
{
    switch (result.kind()) {
    case MethodResult::Kind::Success: {
        const QVariant value = canonical(result.value(), 0);
        return written([&](QDataStream &stream) { stream << quint8(successTag) << value; });
    }
    case MethodResult::Kind::Error:
        if (result.errorCode().isEmpty())
            throw MethodCodecFailure("an error reply needs a code");
        checkString(result.errorCode());
        checkString(result.errorMessage());
        return written(
            [&](QDataStream &stream) { stream << quint8(errorTag) << result.errorCode() << result.errorMessage(); });
    case MethodResult::Kind::NotImplemented:
        break;
    }
    return {};
}

std::optional<MethodResult> decodeReplyEnvelope(const QByteArray &envelope)
{
    if (envelope.isEmpty())
        return MethodResult::notImplemented();
    return nulloptOnFailure([&]() -> std::optional<MethodResult> {
        StrictReader reader(envelope);
        const auto tag = reader.readTag();
        if (tag == successTag) {
            auto value = reader.readValue(0);
            if (!value || !reader.atEnd())
                return std::nullopt;
            return MethodResult::success(std::move(*value));
        }
        if (tag == errorTag) {
            auto code = reader.readString();
            auto message = reader.readString();
            if (!code || code->isEmpty() || !message || !reader.atEnd())
                return std::nullopt;
            return MethodResult::error(std::move(*code), std::move(*message));
        }
        return std::nullopt;
    });
}

} // namespace tavrin
