// What the user is told for each kind of failure, and the one classifier
// every layer uses to tell failures apart.
#include <model/failures/api_failure.h>
#include <model/failures/core_failure.h>
#include <model/failures/failure_text.h>
#include <model/failures/format_failure.h>
#include <model/failures/storage_failure.h>
#include <support/failure_as.h>

#include <QTest>

using namespace tavrin;

namespace {

// Expected wherever failureText has nothing fit to show: the storage, logic_error, int and null
// rows below. The comparison is exact, so a change of this wording in failureText has to be made
// here too.
const QString genericText = QStringLiteral("操作失败。请刷新后重试，或联系管理员。");

} // namespace

class UserFailuresTest : public QObject {
    Q_OBJECT

private slots:
    // Rows wrap their failures with std::make_exception_ptr, which gives the same kind of pointer
    // a catch block would capture, without a throw in the test.
    void failureTextNamesWhatTheUserMaySee_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("controller") << std::make_exception_ptr(
            ApiFailure(QStringLiteral("操作太频繁，请稍后再试"), 429))
                                    << QStringLiteral("操作太频繁，请稍后再试");
        QTest::newRow("transport") << std::make_exception_ptr(
            TransientTransportFailure(QStringLiteral("连接不到管理服务器，请检查地址和网络")))
                                   << QStringLiteral("连接不到管理服务器，请检查地址和网络");
        // Built without arguments, so the text comes from the type itself; in the two rows above
        // the message is handed in and must come back unchanged.
        QTest::newRow("credential pending")
            << std::make_exception_ptr(CredentialPending()) << QStringLiteral("节点正在准备连接权限，请稍后重试");
        QTest::newRow("core") << std::make_exception_ptr(CoreFailure(QStringLiteral("Wintun 驱动校验失败"), true))
                              << QStringLiteral("Wintun 驱动校验失败");
        // The member a decoder named means nothing to the user.
        QTest::newRow("format") << std::make_exception_ptr(FormatFailure(QStringLiteral("数值不合法：port")))
                                << QStringLiteral("管理端返回了格式无效或不兼容的数据");
        // A path is no help either; the callers that know the store say which.
        QTest::newRow("storage") << std::make_exception_ptr(StorageFailure(QStringLiteral("无法写入文件：/x/y")))
                                 << genericText;
        QTest::newRow("anything else") << std::make_exception_ptr(std::logic_error("bug")) << genericText;
        // An int has no std::exception base, so a handler for std::exception alone would let it
        // escape.
        QTest::newRow("not an exception") << std::make_exception_ptr(42) << genericText;
        // Rethrowing a null exception_ptr is undefined behaviour, so null has to reach the generic
        // text without being rethrown.
        QTest::newRow("no failure") << std::exception_ptr() << genericText;
    }

    void failureTextNamesWhatTheUserMaySee()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, text);
        QCOMPARE(failureText(failure), text);
    }

    // failureText replaces these two messages with general wording; the detail must still be
    // readable from the object, through message and, as UTF-8, through what().
    void detailsStayBesideTheUserMessage()
    {
        const FormatFailure format(QStringLiteral("数值不合法：port"));
        QCOMPARE(format.message, QStringLiteral("数值不合法：port"));
        QCOMPARE(QString::fromUtf8(format.what()), QStringLiteral("数值不合法：port"));

        const StorageFailure storage(QStringLiteral("无法删除文件：/x/y"));
        QCOMPARE(storage.message, QStringLiteral("无法删除文件：/x/y"));
        QCOMPARE(QString::fromUtf8(storage.what()), QStringLiteral("无法删除文件：/x/y"));
    }

    void failureAsFindsTheHeldObjectThroughItsBases()
    {
        const auto held = std::make_exception_ptr(CredentialPending());
        // The result points into the exception that held keeps alive, hence the named local: with
        // a temporary exception_ptr, api could dangle after this statement.
        const auto *api = failureAs<ApiFailure>(held);
        QVERIFY(api);
        QCOMPARE(api->status, std::optional<int>(409));
        QVERIFY(failureAs<CredentialPending>(held));
        QVERIFY(failureAs<UserFailure>(held));
        QVERIFY(failureAs<std::exception>(held));
        // The same object each time, alive as long as the pointer holds it.
        QCOMPARE(failureAs<ApiFailure>(held), api);
    }

    void failureAsRefusesOtherFailures()
    {
        // Temporaries are enough in this test, since the results are only compared with null and
        // not kept.
        QVERIFY(!failureAs<CoreFailure>(std::make_exception_ptr(ApiFailure(QStringLiteral("x")))));
        // Same status as a CredentialPending, yet refused: the match goes by type, not by the
        // number 409.
        QVERIFY(!failureAs<CredentialPending>(std::make_exception_ptr(ApiFailure(QStringLiteral("x"), 409))));
        QVERIFY(!failureAs<std::exception>(std::make_exception_ptr(42)));
        QVERIFY(!failureAs<ApiFailure>(std::exception_ptr()));
    }
};

QTEST_GUILESS_MAIN(UserFailuresTest)
#include "test_user_failures.moc"
