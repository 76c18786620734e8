// The start-up hook every test executable carries: each run gets user
// folders of its own, so no test ever touches the files of whoever runs it.
#include <run_task.h>
#include <windows_path.h>

#include <storage/client_directory.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace tavrin;

class PrivateUserFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void userFoldersLieInOneTemporaryDirectory()
    {
        const QString scratch = QFileInfo(qEnvironmentVariable("HOME")).absolutePath();
        QVERIFY2(scratch.startsWith(QDir::tempPath() + QLatin1Char('/')), qPrintable(scratch));
        for (const char *variable : {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const QFileInfo folder(qEnvironmentVariable(variable));
            QVERIFY2(folder.isDir() && folder.absolutePath() == scratch, variable);
        }
        QCOMPARE(test::comparablePath(test::runTask(clientStorageDirectory())),
                 test::comparablePath(
                     QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath(QStringLiteral("Orvanta/UserClient"))));
    }
};

QTEST_GUILESS_MAIN(PrivateUserFoldersTest)
#include "test_private_user_folders.moc"
