/*
 * Exercises the codec for method calls and replies, and the channels that carry them over a
 * BinaryMessenger. A call is encoded, sent under a channel name, decoded for the handler, and the
 * handler's result travels back as an envelope that becomes a value or an exception for the
 * caller. Codec tests work on bytes alone, using hand-written streams for messages the encoder
 * would not produce. Channel tests need a running event loop, since replies are posted and not
 * delivered inside send().
 */
#include <method_result_text.h>
#include <run_task.h>

#include <support/method_channel.h>
#include <support/standard_method_codec.h>

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QTest>

#include <limits>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tavrin;

namespace {

// The value with its exact kinds spelled out: QVariant's own comparison
// takes int 1 and qlonglong 1 for equal, the other side would not.
QString describe(const QVariant &value)
{
    // Recurses through lists and maps, so a kind changed deep inside a tree shows up too.
    // QVariantList{1, qlonglong(2)} becomes [int:1,qlonglong:2]. Map entries come out in key
    // order, which makes the text comparable.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("null");
    case QMetaType::QString:
        // Null and empty strings compare equal in Qt, so null gets its own text; the byte array
        // case does the same.
        return value.toString().isNull() ? QStringLiteral("string(null)")
                                         : QStringLiteral("string:'%1'").arg(value.toString());
    case QMetaType::QByteArray:
        return value.toByteArray().isNull()
            ? QStringLiteral("bytes(null)")
            : QStringLiteral("bytes:%1").arg(QString::fromLatin1(value.toByteArray().toHex()));
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &element : value.toList())
            parts << describe(element);
        return QStringLiteral("[%1]").arg(parts.join(QLatin1Char(',')));
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
            parts << entry.key() + QLatin1Char('=') + describe(entry.value());
        return QStringLiteral("{%1}").arg(parts.join(QLatin1Char(',')));
    }
    default:
        return QStringLiteral("%1:%2").arg(QString::fromLatin1(value.typeName()), value.toString());
    }
}

// Collects whatever the callback streams into a byte array. The stream version is fixed to the one
// the stock reader uses below, so hand-written rows do not shift with the default of a newer Qt.
template<typename Write>
QByteArray raw(Write write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    write(stream);
    return bytes;
}

// Wraps a string in exactly `depth` lists: nested(2) is [[core]], and nested(0) is the bare
// string.
QVariant nested(int depth)
{
    QVariant value = QStringLiteral("core");
    for (int level = 0; level < depth; ++level)
        value = QVariantList{value};
    return value;
}

// A method call "m" whose argument is `value` written by hand.
template<typename Write>
QByteArray callWith(Write value)
{
    return raw([&](QDataStream &stream) {
        stream << QStringLiteral("m");
        value(stream);
    });
}

// The five bytes Qt writes ahead of a variant's content: a 32-bit type id and a one-byte null
// flag.
QByteArray header(QMetaType::Type type, qint8 nullFlag = 0)
{
    return raw([&](QDataStream &stream) { stream << quint32(type) << nullFlag; });
}

// A call of `size` bytes whose argument is lists nested as deep as allowed,
// each claiming as many elements as the bytes after it could hold; the
// padding after them forms none of those elements.
QByteArray nestedClaims(qsizetype size)
{
    // The method name takes 6 bytes here, a 32-bit length of 2 and one UTF-16 unit.
    QByteArray message = raw([](QDataStream &stream) { stream << QStringLiteral("m"); });
    for (int level = 1; level < maximumValueNesting; ++level) {
        // Each level adds 9 bytes, a 5-byte header and a 4-byte count, so `after` is what follows
        // this level's head. The smallest element is a bare 5-byte header, hence the division. For
        // 8388608 bytes the first list has 8388593 bytes after it and claims 1677718 elements, a
        // count that passes a check against the remaining bytes.
        const qsizetype after = size - message.size() - 9;
        message += header(QMetaType::QVariantList) + raw([&](QDataStream &stream) { stream << quint32(after / 5); });
    }
    // Zero bytes read as type 0 with a null flag of 0, a combination the decoder refuses, so the
    // innermost list already fails at its first element.
    return message + QByteArray(size - message.size(), '\0');
}

#ifndef Q_OS_WIN
// Whether decoding `message` in a child process whose address space may grow
// by no more than `headroom` ends normally, with the message refused.
bool refusedWithin(const QByteArray &message, qint64 headroom)
{
    // The limit is set in a child because it would otherwise stay on the test process and starve
    // the tests that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        QFile statm(QStringLiteral("/proc/self/statm"));
        // The first field of statm is the total address space in pages. If the file cannot be read
        // the count is 0, and the child exits with 2 instead of decoding under a meaningless
        // limit.
        const qint64 pages = statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ').value(0).toLongLong() : 0;
        // The limit is the current size plus the headroom, so what the test process has already
        // mapped does not count against the decoder.
        const rlim_t limit = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + headroom);
        const rlimit addressSpace{limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &addressSpace) != 0)
            ::_exit(2);
        ::_exit(decodeMethodCall(message) ? 1 : 0);
    }
    int status = 0;
    // A child ended by a signal, as after an uncaught allocation failure, has no normal exit and
    // counts as not refused. A failed fork gives -1 and also returns false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// Every reply, as the messenger hands it over, with what the handler saw.
struct Exchange {
    // The reply callback captures `this`, so an Exchange has to stay in place until its replies
    // have arrived. An entry without a value means that no answer was given, which differs from an
    // empty answer.
    BinaryMessenger messenger;
    QList<std::optional<QByteArray>> replies;

    void send(const QString &channel, const QByteArray &message)
    {
        messenger.send(channel, message, [this](std::optional<QByteArray> reply) { replies << reply; });
    }
};

// Gives the same result for every method and argument. The result is captured by value, so the
// handler does not depend on the caller's variable.
MethodChannel::MethodCallHandler answering(MethodResult result)
{
    return [result](const QString &, const QVariant &) { return result; };
}

} // namespace

class MethodChannelTest : public QObject {
    Q_OBJECT

private slots:
    void everyValueKindRoundTrips_data()
    {
        // Integers sit at the ends of their ranges, where a wrong width or sign would change the
        // value. Null and empty strings, and null and empty byte arrays, are separate rows because
        // the encoding must keep them apart.
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QVariant();
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("int") << QVariant(std::numeric_limits<int>::min());
        QTest::newRow("uint") << QVariant(std::numeric_limits<uint>::max());
        QTest::newRow("qlonglong") << QVariant(std::numeric_limits<qlonglong>::min());
        QTest::newRow("qulonglong") << QVariant(std::numeric_limits<qulonglong>::max());
        // Mixes Chinese text, quotes and a character beyond the 16-bit range, which takes two
        // UTF-16 units.
        QTest::newRow("string") << QVariant(QStringLiteral("登录 ✓ \U0001F600 \"quoted\""));
        QTest::newRow("empty string") << QVariant(QString(""));
        QTest::newRow("null string") << QVariant(QString());
        // The length is passed because the data starts with a zero byte, where a plain C string
        // would end.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x7f\x80 secret", 11));
        QTest::newRow("empty bytes") << QVariant(QByteArray(""));
        QTest::newRow("null bytes") << QVariant(QByteArray());
        QTest::newRow("empty list") << QVariant(QVariantList());
        QTest::newRow("empty map") << QVariant(QVariantMap());
        // The tree also holds a null map key and places int, qlonglong and uint side by side.
        QTest::newRow("mixed tree") << QVariant(QVariantMap{
            {QStringLiteral("list"), QVariantList{1, qlonglong(2), QVariant(), QByteArray("x"), QVariantList{}}},
            {QStringLiteral("节点"), QVariantMap{{QString(), true}, {QStringLiteral("n"), 7u}}},
        });
        // The last depth that is accepted; the row with one more level is among the refused
        // values.
        QTest::newRow("deepest nesting") << nested(maximumValueNesting);
    }

    // Sends each value through both paths, as a call argument and as a success reply, and compares
    // the described forms so that exact types count.
    void everyValueKindRoundTrips()
    {
        QFETCH(QVariant, value);

        const QByteArray call = encodeMethodCall(QStringLiteral("protect"), value);
        const auto decoded = decodeMethodCall(call);
        QVERIFY(decoded);
        QCOMPARE(decoded->method, QStringLiteral("protect"));
        QCOMPARE(describe(decoded->argument), describe(value));

        const auto reply = decodeReplyEnvelope(encodeReplyEnvelope(MethodResult::success(value)));
        QVERIFY(reply);
        QCOMPARE(reply->kind(), MethodResult::Kind::Success);
        QCOMPARE(describe(reply->value()), describe(value));

        // The bytes are Qt's own format: its stock reader agrees.
        QDataStream stock(call);
        stock.setVersion(QDataStream::Qt_6_4);
        QString method;
        QVariant argument;
        // Reads with Qt's own operators, without the codec, so encoder and decoder cannot agree on
        // a private format.
        stock >> method >> argument;
        QCOMPARE(stock.status(), QDataStream::Ok);
        QCOMPARE(describe(argument), describe(value));
    }

    // In the first row 0e is 14, the byte length of seven UTF-16 units. Then come type 0c for a
    // byte array, a null flag of 0, the length 2 and the two bytes.
    void wireBytesArePinned()
    {
        // A change here breaks every module built against the other format.
        QCOMPARE(encodeMethodCall(QStringLiteral("protect"), QByteArray("ab")).toHex(' '),
                 QByteArray("00 00 00 0e 00 70 00 72 00 6f 00 74 00 65 00 63 00 74 "
                            "00 00 00 0c 00 00 00 00 02 61 62"));
        // Tag 0 for success, then a null variant: type 0 with its null flag set.
        QCOMPARE(encodeReplyEnvelope(MethodResult::success()).toHex(' '), QByteArray("00 00 00 00 00 01"));
        // Tag 1 for an error, then code and message as strings of two bytes each.
        QCOMPARE(encodeReplyEnvelope(MethodResult::error(QStringLiteral("e"), QStringLiteral("m"))).toHex(' '),
                 QByteArray("01 00 00 00 02 00 65 00 00 00 02 00 6d"));
        // Not implemented has no tag of its own; it is the empty envelope.
        QVERIFY(encodeReplyEnvelope(MethodResult::notImplemented()).isEmpty());
    }

    void errorAndNotImplementedEnvelopesRoundTrip()
    {
        const auto error = MethodResult::error(QStringLiteral("session_protection_failed"),
                                               QStringLiteral("Session protection failed"));
        QCOMPARE(decodeReplyEnvelope(encodeReplyEnvelope(error)), error);
        QCOMPARE(decodeReplyEnvelope(QByteArray()), MethodResult::notImplemented());
    }

    // A stock QVariant stream could write these kinds, so the refusal has to come from the
    // encoder. A QStringList is its own type and does not pass as a QVariantList, and the double
    // inside a map shows that nested values are checked too.
    void valuesOutsideTheEncodingAreRefused_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("double") << QVariant(1.5);
        QTest::newRow("date") << QVariant(QDateTime::fromSecsSinceEpoch(0));
        QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a")});
        QTest::newRow("hash") << QVariant(QVariantHash{{QStringLiteral("a"), 1}});
        QTest::newRow("double inside a map") << QVariant(QVariantMap{{QStringLiteral("a"), QVariantList{2.5}}});
        QTest::newRow("nested too deep") << nested(maximumValueNesting + 1);
    }

    // Both encoders must throw, so no bytes are produced that the other side would have to reject.
    void valuesOutsideTheEncodingAreRefused()
    {
        QFETCH(QVariant, value);
        QVERIFY_THROWS_EXCEPTION(MethodCodecFailure, encodeMethodCall(QStringLiteral("m"), value));
        QVERIFY_THROWS_EXCEPTION(MethodCodecFailure, encodeReplyEnvelope(MethodResult::success(value)));
    }

    // Cuts each message at every length short of the full one, so no field boundary can pass for
    // the end. One extra byte must fail too, which means the decoder has to consume the whole
    // message.
    void truncatedOrPaddedMessagesAreRejected()
    {
        const QByteArray call =
            encodeMethodCall(QStringLiteral("m"),
                             QVariantMap{{QStringLiteral("k"), QVariantList{true, 5, QByteArray("ab"), QString("s")}}});
        for (qsizetype size = 0; size < call.size(); ++size)
            QVERIFY2(!decodeMethodCall(call.left(size)), qPrintable(QStringLiteral("prefix of %1 bytes").arg(size)));
        QVERIFY(!decodeMethodCall(call + '\0'));

        const QByteArray reply = encodeReplyEnvelope(MethodResult::success(QVariantList{qulonglong(9), QVariant()}));
        const QByteArray error = encodeReplyEnvelope(MethodResult::error(QStringLiteral("c"), QStringLiteral("m")));
        for (const QByteArray &envelope : {reply, error}) {
            // Starts at 1 because the empty envelope is valid and means not implemented.
            for (qsizetype size = 1; size < envelope.size(); ++size)
                QVERIFY2(!decodeReplyEnvelope(envelope.left(size)),
                         qPrintable(QStringLiteral("prefix of %1 bytes").arg(size)));
            QVERIFY(!decodeReplyEnvelope(envelope + '\0'));
        }
    }

    void hostileCallsAreRejected_data()
    {
        QTest::addColumn<QByteArray>("message");
        // Even, and not 0xffffffff, which Qt uses to mark a null string. The string row therefore
        // tests the length check and not the parity or null handling.
        const auto huge = quint32(0xfffffff0u);
        // The argument is a well-formed null, which leaves the missing name as the only defect.
        QTest::newRow("empty method name") << raw([](QDataStream &s) { s << QString() << quint32(0) << qint8(1); });
        QTest::newRow("list claiming billions of elements")
            << callWith([&](QDataStream &s) { s << quint32(QMetaType::QVariantList) << qint8(0) << huge; });
        QTest::newRow("map claiming billions of entries")
            << callWith([&](QDataStream &s) { s << quint32(QMetaType::QVariantMap) << qint8(0) << huge; });
        QTest::newRow("string longer than the message")
            << callWith([&](QDataStream &s) { s << quint32(QMetaType::QString) << qint8(0) << huge << quint32(0); });
        QTest::newRow("bytes longer than the message")
            << callWith([&](QDataStream &s) { s << quint32(QMetaType::QByteArray) << qint8(0) << huge << quint32(0); });
        // Three bytes are announced and three follow, one quint8 and one quint16, so only the odd
        // length can be the reason for refusal.
        QTest::newRow("string of odd byte length") << callWith([](QDataStream &s) {
            s << quint32(QMetaType::QString) << qint8(0) << quint32(3) << quint8(0) << quint16(65);
        });
        QTest::newRow("double") << callWith([](QDataStream &s) { s << quint32(QMetaType::Double) << qint8(0) << 1.5; });
        // For this type id Qt's own reader takes a type name next and constructs that type.
        // Refusing the id keeps a message from choosing which types get created.
        QTest::newRow("registered type by name")
            << callWith([](QDataStream &s) { s << quint32(QMetaType::User) << qint8(0) << QByteArray("QDateTime"); });
        QTest::newRow("null flag on a string")
            << callWith([](QDataStream &s) { s << quint32(QMetaType::QString) << qint8(1) << QString(); });
        // The encoder writes null with the flag set, so this second spelling of the same value is
        // refused.
        QTest::newRow("null without its flag") << callWith([](QDataStream &s) { s << quint32(0) << qint8(0); });
        QTest::newRow("bool neither 0 nor 1")
            << callWith([](QDataStream &s) { s << quint32(QMetaType::Bool) << qint8(0) << qint8(2); });
        // A QVariantMap holds a key once, so the encoder cannot write this; a lenient reader would
        // drop one of the two values silently.
        QTest::newRow("repeated map key") << callWith([](QDataStream &s) {
            s << quint32(QMetaType::QVariantMap) << qint8(0) << quint32(2);
            for (int i = 0; i < 2; ++i)
                s << QStringLiteral("k") << QVariant(i);
        });
        // Every list here claims exactly one element and the innermost value is a valid null, so
        // depth is the only defect. A decoder that recursed without a limit would need 100000
        // levels of stack.
        QByteArray deep = raw([](QDataStream &s) { s << QStringLiteral("m"); });
        for (int level = 0; level < 100000; ++level)
            deep += header(QMetaType::QVariantList) + raw([](QDataStream &s) { s << quint32(1); });
        deep += header(QMetaType::UnknownType, 1);
        QTest::newRow("nesting a hundred thousand deep") << deep;
    }

    void hostileCallsAreRejected()
    {
        QFETCH(QByteArray, message);
        QVERIFY(!decodeMethodCall(message));
    }

    // The same message is tried twice: decoded under a memory limit, then sent through a channel,
    // where the refusal must come back as an error reply.
    void nestedClaimsAreBoundedByTheWholeMessage()
    {
        // Claimed against the remaining bytes at every level, 63 lists of an
        // 8 MB message would reserve gigabytes between them.
        const QByteArray message = nestedClaims(8 << 20);
#ifndef Q_OS_WIN
        // A child with a narrowed address space proves the bound; Windows has
        // no fork, and the reply below is checked there all the same.
        QVERIFY(refusedWithin(message, qint64(512) << 20));
#endif

        Exchange exchange;
        // The channel object is a temporary. The handler stays registered with the messenger under
        // the channel name after it is gone, and this test relies on that.
        MethodChannel(exchange.messenger, QStringLiteral("served"))
            .setMethodCallHandler(answering(MethodResult::success()));
        exchange.send(QStringLiteral("served"), message);
        QVERIFY(test::spinUntil([&] { return !exchange.replies.isEmpty(); }));
        // If no reply value were there, the fallback would decode as not implemented and fail the
        // comparison, without reading a missing element.
        QCOMPARE(decodeReplyEnvelope(exchange.replies.value(0).value_or(QByteArray())),
                 MethodResult::error(QStringLiteral("malformed_call"),
                                     QStringLiteral("The method call could not be decoded")));
    }

    // The unknown tag is followed by a valid null value and the error by a valid message, so in
    // each of these rows a single field decides.
    void hostileRepliesAreRejected_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::newRow("unknown tag") << raw([](QDataStream &s) { s << quint8(2) << quint32(0) << qint8(1); });
        QTest::newRow("error without code")
            << raw([](QDataStream &s) { s << quint8(1) << QString() << QStringLiteral("m"); });
        QTest::newRow("success of a double")
            << raw([](QDataStream &s) { s << quint8(0) << quint32(QMetaType::Double) << qint8(0) << 1.0; });
        QTest::newRow("success list claiming billions") << raw([](QDataStream &s) {
            s << quint8(0) << quint32(QMetaType::QVariantList) << qint8(0) << quint32(0xffffffffu);
        });
    }

    void hostileRepliesAreRejected()
    {
        QFETCH(QByteArray, envelope);
        QVERIFY(!decodeReplyEnvelope(envelope));
    }

    // Two channel objects with the same name on one messenger act as the two sides. The handler
    // wraps the argument in a map, so one call shows that the argument arrived intact and that the
    // returned value is the handler's own.
    void callsReachTheHandlerAndItsValueComesBack()
    {
        BinaryMessenger messenger;
        MethodChannel served(messenger, QStringLiteral("com.orvanta.user/test"));
        QString seenMethod;
        QVariant seenArgument;
        served.setMethodCallHandler([&](const QString &method, const QVariant &argument) {
            seenMethod = method;
            seenArgument = argument;
            return MethodResult::success(QVariantMap{{QStringLiteral("echo"), argument}});
        });

        MethodChannel caller(messenger, QStringLiteral("com.orvanta.user/test"));
        // 1 shifted by 40 does not fit in 32 bits, so a narrowed integer would be noticed.
        const QVariant argument = QVariantList{QByteArray("\x01\x02"), qlonglong(1) << 40};
        const QVariant value = test::runTask(caller.invokeMethod(QStringLiteral("navigate"), argument));
        QCOMPARE(seenMethod, QStringLiteral("navigate"));
        QCOMPARE(describe(seenArgument), describe(argument));
        QCOMPARE(describe(value), describe(QVariantMap{{QStringLiteral("echo"), argument}}));
    }

    // An empty expected code stands for MissingPluginFailure; a filled one stands for
    // PlatformChannelFailure with that code and message.
    void failuresReachTheCaller_data()
    {
        QTest::addColumn<bool>("serve");
        QTest::addColumn<MethodChannel::MethodCallHandler>("handler");
        QTest::addColumn<QString>("expectedCode");
        QTest::addColumn<QString>("expectedMessage");

        // Only fills the column: the row has serve set to false, so this handler is not installed.
        const auto unserved = MethodChannel::MethodCallHandler();
        QTest::newRow("no handler on the channel") << false << unserved << QString() << QString();
        QTest::newRow("handler does not implement it")
            << true << answering(MethodResult::notImplemented()) << QString() << QString();
        QTest::newRow("error reply") << true
                                     << answering(MethodResult::error(QStringLiteral("invalid_argument"),
                                                                      QStringLiteral("Expected session bytes")))
                                     << QStringLiteral("invalid_argument") << QStringLiteral("Expected session bytes");
        QTest::newRow("handler throws") << true
                                        << MethodChannel::MethodCallHandler(
                                               [](const QString &, const QVariant &) -> MethodResult {
                                                   // The caller must see the fixed message and not this
                                                   // text: exception details stay on the handler's
                                                   // side.
                                                   throw std::runtime_error("secret detail");
                                               })
                                        << QStringLiteral("handler_failed")
                                        << QStringLiteral("The method call handler failed");
        // The handler itself returns normally here; encoding its result is what fails, and the
        // caller gets the same code as for a throw.
        QTest::newRow("handler answers a value outside the encoding")
            << true << answering(MethodResult::success(2.5)) << QStringLiteral("handler_failed")
            << QStringLiteral("The method call handler failed");
    }

    void failuresReachTheCaller()
    {
        QFETCH(bool, serve);
        QFETCH(MethodChannel::MethodCallHandler, handler);
        QFETCH(QString, expectedCode);
        QFETCH(QString, expectedMessage);

        BinaryMessenger messenger;
        MethodChannel channel(messenger, QStringLiteral("com.orvanta.user/test"));
        if (serve)
            channel.setMethodCallHandler(handler);
        // Either exception type may arrive, and each branch checks that it was the right one for
        // the row. Returning normally is a failure in every row.
        try {
            test::runTask(channel.invokeMethod(QStringLiteral("protect"), QByteArray("x")));
            QFAIL("the call succeeded");
        } catch (const PlatformChannelFailure &failure) {
            QCOMPARE(failure.code, expectedCode);
            QCOMPARE(failure.message, expectedMessage);
        } catch (const MissingPluginFailure &failure) {
            // Without this check a row that expects an error code would pass when the call was
            // merely not implemented.
            QVERIFY2(expectedCode.isEmpty(), "not implemented instead of an error reply");
            QCOMPARE(failure.channel, QStringLiteral("com.orvanta.user/test"));
            QCOMPARE(failure.method, QStringLiteral("protect"));
        }
    }

    void undecodableTrafficBecomesAnErrorOnBothSides()
    {
        Exchange exchange;
        bool handlerRan = false;
        MethodChannel(exchange.messenger, QStringLiteral("served"))
            .setMethodCallHandler([&](const QString &, const QVariant &) {
                handlerRan = true;
                return MethodResult::success();
            });
        // The name announces two bytes and only one follows. The explicit length keeps the zero
        // bytes, which would end a C string.
        exchange.send(QStringLiteral("served"), QByteArray("\x00\x00\x00\x02\x00", 5));
        QVERIFY(test::spinUntil([&] { return !exchange.replies.isEmpty(); }));
        QVERIFY(!handlerRan);
        QCOMPARE(decodeReplyEnvelope(exchange.replies.value(0).value_or(QByteArray())),
                 MethodResult::error(QStringLiteral("malformed_call"),
                                     QStringLiteral("The method call could not be decoded")));

        // This handler is set on the messenger directly, below the codec, so it can answer with a
        // tag that is neither 0 nor 1.
        exchange.messenger.setMessageHandler(
            QStringLiteral("garbled"),
            [](const QByteArray &, BinaryMessenger::Reply reply) { reply(QByteArray("\x07garbage")); });
        MethodChannel garbled(exchange.messenger, QStringLiteral("garbled"));
        try {
            test::runTask(garbled.invokeMethod(QStringLiteral("m")));
            QFAIL("a garbled reply was accepted");
        } catch (const PlatformChannelFailure &failure) {
            QCOMPARE(failure.code, QStringLiteral("malformed_reply"));
        }
    }

    // The codec's exception has to surface through the task, and the raw handler counts messages
    // to show that none was sent.
    void argumentOutsideTheEncodingNeverLeaves()
    {
        BinaryMessenger messenger;
        int calls = 0;
        messenger.setMessageHandler(QStringLiteral("c"), [&](const QByteArray &, BinaryMessenger::Reply reply) {
            ++calls;
            reply(std::nullopt);
        });
        MethodChannel channel(messenger, QStringLiteral("c"));
        QVERIFY_THROWS_EXCEPTION(MethodCodecFailure, test::runTask(channel.invokeMethod(QStringLiteral("m"), 0.5)));
        QCOMPARE(calls, 0);
    }

    // Without an answer the sender still hears back, with an empty optional. For a kept reply that
    // happens only when its last copy is dropped.
    void eachSendIsAnsweredExactlyOnceAndLater_data()
    {
        QTest::addColumn<int>("answers");
        QTest::addColumn<bool>("keepReply");
        QTest::addColumn<std::optional<QByteArray>>("expected");
        QTest::newRow("answered once") << 1 << false << std::optional(QByteArray("first"));
        QTest::newRow("answered twice") << 2 << false << std::optional(QByteArray("first"));
        QTest::newRow("reply dropped unanswered") << 0 << false << std::optional<QByteArray>();
        QTest::newRow("reply kept, not yet answered") << 0 << true << std::optional<QByteArray>();
    }

    void eachSendIsAnsweredExactlyOnceAndLater()
    {
        QFETCH(int, answers);
        QFETCH(bool, keepReply);
        QFETCH(std::optional<QByteArray>, expected);

        Exchange exchange;
        BinaryMessenger::Reply kept;
        exchange.messenger.setMessageHandler(QStringLiteral("c"),
                                             [&](const QByteArray &, BinaryMessenger::Reply reply) {
                                                 for (int answer = 0; answer < answers; ++answer)
                                                     reply(answer == 0 ? QByteArray("first") : QByteArray("second"));
                                                 if (keepReply)
                                                     kept = reply;
                                             });
        // Has to be registered before the send that triggers the warning. It also makes the test
        // fail if the warning does not appear.
        if (answers > 1)
            QTest::ignoreMessage(QtWarningMsg, "A second reply on channel c was dropped");
        exchange.send(QStringLiteral("c"), QByteArray("message"));
        // Nothing arrives inside send(): a coroutine waiting for it must not
        // resume in the middle of the other side's handler.
        QVERIFY(exchange.replies.isEmpty());
        // Replies travel as posted events; delivering every one posted so far
        // shows all the answers that were given.
        QCoreApplication::sendPostedEvents();
        // While a copy of the reply is alive the question is still open, so nothing may arrive
        // yet. Clearing the copy ends it, and the second delivery brings the empty answer.
        if (keepReply) {
            QVERIFY(exchange.replies.isEmpty());
            kept = nullptr;
            QCoreApplication::sendPostedEvents();
        }
        // Checking the count as well catches a second answer that got through.
        QCOMPARE(exchange.replies.size(), 1);
        QCOMPARE(exchange.replies.first(), expected);
    }

    // QByteArray copies normally share one buffer. Equal content in separate buffers, for the
    // message as well as the reply, shows that the messenger made real copies.
    void bytesAreCopiedNeverShared()
    {
        Exchange exchange;
        const QByteArray sent("session bytes");
        QByteArray received;
        QByteArray answered("reply bytes");
        exchange.messenger.setMessageHandler(QStringLiteral("c"),
                                             [&](const QByteArray &message, BinaryMessenger::Reply reply) {
                                                 received = message;
                                                 reply(answered);
                                             });
        exchange.send(QStringLiteral("c"), sent);
        QVERIFY(test::spinUntil([&] { return !exchange.replies.isEmpty(); }));
        QCOMPARE(received, sent);
        QVERIFY(!received.isSharedWith(sent));
        QCOMPARE(exchange.replies.first(), std::optional(answered));
        // `answered` is still alive here, so a shared buffer would be visible.
        QVERIFY(!exchange.replies.first()->isSharedWith(answered));
    }

    // The task is taken first, then the channel and the messenger are destroyed, and only then is
    // the task run to its end. It must not depend on either object to deliver the value.
    void replyArrivesAfterTheCallerLetGo()
    {
        auto messenger = std::make_unique<BinaryMessenger>();
        MethodChannel(*messenger, QStringLiteral("c")).setMethodCallHandler(answering(MethodResult::success(42)));
        auto channel = std::make_unique<MethodChannel>(*messenger, QStringLiteral("c"));
        auto call = channel->invokeMethod(QStringLiteral("m"));
        // The channel goes first because it was built on the messenger.
        channel.reset();
        messenger.reset();
        QCOMPARE(test::runTask(std::move(call)), QVariant(42));
    }
};

// Supplies a QCoreApplication without a GUI; the posted replies are delivered through its event
// loop.
QTEST_GUILESS_MAIN(MethodChannelTest)

#include "test_method_channel.moc"
