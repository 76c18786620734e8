// The remembered login going through the host's real protection channel.
#include <run_task.h>

#include <manual_clock.h>
#include <session_channel.h>
#include <storage/channel_session_protection.h>
#include <storage/remembered_session.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

class RememberedSessionHostTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

private slots:
    // Both folders lie under the temporary one, so the record and the key stay out of the real
    // user's folders, and the test can find the record by its path.
    void init()
    {
        qputenv("LOCALAPPDATA", m_root.filePath(QStringLiteral("local")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_root.filePath(QStringLiteral("config")).toUtf8());
    }

    // One record passes from the store through the messenger to the host and into a file, is read
    // back, and is then spoilt on disk to see it refused.
    void protectedRecordRoundTrips()
    {
        ManualClock clock;
        BinaryMessenger messenger;
        host::registerSessionChannel(messenger);
        ChannelSessionProtection protection(messenger);
        RememberedSessionStore store(protection, clock);

        // A name outside ASCII makes the round trip cover its UTF-8 form too.
        const Session session{QString(64, u'e'), QStringLiteral("爱丽丝"), clock.now().addDays(1)};
        const QString origin = QStringLiteral("https://controller.example.com:8443");
        const QString device = QString(32, u'd');
        runTask(store.save(origin, device, session));

        QFile file(m_root.filePath(QStringLiteral("local/Orvanta/UserClient/remembered-session")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Kept for the damage below, which needs the original size and middle byte.
        const QByteArray stored = file.readAll();
        QVERIFY(!stored.contains(session.token.toLatin1()));
        QVERIFY(!stored.contains(session.username.toUtf8()));
        QVERIFY(!stored.contains("expires_at"));
        file.close();

        const auto read = runTask(store.read(origin, device));
        QVERIFY(read);
        QCOMPARE(read->token, session.token);
        QCOMPARE(read->username, session.username);

        // A damaged blob is refused by the host and the record is dropped.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(stored.size() / 2);
        // Writes the middle byte back with its lowest bit flipped, 0x41 becoming 0x40 for
        // instance; the size stays the same, so only the content is wrong.
        file.write(QByteArray(1, static_cast<char>(stored.at(stored.size() / 2) ^ 1)));
        file.close();
        QVERIFY(!runTask(store.read(origin, device)));
        QVERIFY(!file.exists());
    }
};

QTEST_GUILESS_MAIN(RememberedSessionHostTest)
#include "test_remembered_session_host.moc"
