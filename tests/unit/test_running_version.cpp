// The version a client runs as. A release build's is compiled in, whatever
// lies beside its executable; only a demo build lets a version file there
// name another, which is how the demo's next version is this same build.

#include <update/running_version.h>

#include <build_settings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace tavrin;

class RunningVersionTest : public QObject {
    Q_OBJECT

    // The file a demo build reads; a release build names none, so the
    // test puts one where a demo build's would be.
    static QString versionFileBesideTheExecutable()
    {
        const QString name = QString::fromUtf8(build::demoVersionFile);
        return QDir(QCoreApplication::applicationDirPath())
            .filePath(name.isEmpty() ? QStringLiteral("version.txt") : name);
    }

private slots:
    void cleanup() { QFile::remove(versionFileBesideTheExecutable()); }

    void aVersionFileCountsOnlyInADemoBuild_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("demoVersion");
        QTest::newRow("no file") << QByteArray() << QString::fromUtf8(build::clientVersion);
        QTest::newRow("a version with its line end") << QByteArray("0.4.18+45\n") << QStringLiteral("0.4.18+45");
        QTest::newRow("an empty first line") << QByteArray("\n0.4.18+45\n") << QString::fromUtf8(build::clientVersion);
    }

    void aVersionFileCountsOnlyInADemoBuild()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, demoVersion);
        if (!content.isEmpty()) {
            QFile file(versionFileBesideTheExecutable());
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }

        const bool demoBuild = build::demoVersionFile[0] != '\0';
        QCOMPARE(runningClientVersion(), demoBuild ? demoVersion : QString::fromUtf8(build::clientVersion));
    }
};

QTEST_MAIN(RunningVersionTest)
#include "test_running_version.moc"
