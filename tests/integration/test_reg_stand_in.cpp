// The reg.exe stand-in answers as Wine's reg.exe does: the argument lists the
// proxy writer ran against the stand-in (plus the error forms the writer
// avoids) are replayed against both from the same starting key, and every
// output and exit code must match. Skipped where Wine is not installed.

#include <core/system_proxy/system_proxy.h>

#include <registry_fixture.h>
#include <run_task.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using test::RegistryFixture;
using Json = nlohmann::ordered_json;

namespace {

struct Answer {
    int exitCode = -1;
    QByteArray output;
};

// Returns an empty string when no Wine is found, which makes the test skip.
QString findWine()
{
    // Debian's 64-bit loader; the wine wrapper insists on the 32-bit half.
    if (QFileInfo("/usr/lib/wine/wine64").isExecutable())
        return QStringLiteral("/usr/lib/wine/wine64");
    QString wine = QStandardPaths::findExecutable("wine64");
    return wine.isEmpty() ? QStandardPaths::findExecutable("wine") : wine;
}

Answer run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
           int limitMs = 120000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also false when the program could not be started. After a kill, the second wait lets the
    // process end before QProcess is destroyed.
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    // After a crash the exit code has no meaning, so -1 stands in for it. Standard error is not
    // read and takes no part in the comparison.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

QStringList addValue(const QString &name, const QString &type, const QString &data)
{
    // Without /f, reg asks before overwriting an existing value and would wait for an answer.
    return {"add", internetSettingsKey, "/v", name, "/t", type, "/d", data, "/f"};
}

// What the writer runs for an enable and restore in each mode, over a
// disabled proxy of another program.
QList<QStringList> writerCalls()
{
    RegistryFixture fixture;
    fixture.setValues({{"(Default)", {{"type", "REG_SZ"}, {"data", ""}}},
                       {"ProxyEnable", {{"type", "REG_DWORD"}, {"data", 0}}},
                       {"ProxyServer", {{"type", "REG_SZ"}, {"data", "10.0.0.2:3128"}}}});
    auto proxy = fixture.proxy();
    fixture.drive(proxy->enable(10809));
    // Restoring between the two modes lets the second enable start from the other program's proxy
    // again.
    fixture.drive(proxy->restore());
    fixture.drive(proxy->enablePac(10809));
    fixture.drive(proxy->restore());
    return fixture.calls();
}

} // namespace

class TestRegStandIn : public QObject {
    Q_OBJECT

private slots:
    void answersAsWineDoes()
    {
        const QString wine = findWine();
        if (wine.isEmpty())
            QSKIP("Wine is not installed");
        QTemporaryDir prefix;
        QProcessEnvironment wineEnvironment = QProcessEnvironment::systemEnvironment();
        wineEnvironment.insert("WINEPREFIX", prefix.path());
        wineEnvironment.insert("WINEDEBUG", "-all");
        // Disables the .NET and HTML components, so that setting up the prefix does not offer to
        // install them.
        wineEnvironment.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
        wineEnvironment.insert("LANG", "C.UTF-8");
        QCOMPARE(run(wine, {"wineboot", "--init"}, wineEnvironment, 240000).exitCode, 0);

        // Both start from the key with only its empty default value, which
        // is what Wine leaves after re-creating it.
        QCOMPARE(run(wine, {"reg", "delete", internetSettingsKey, "/f"}, wineEnvironment).exitCode, 0);
        QCOMPARE(run(wine, {"reg", "add", internetSettingsKey, "/f"}, wineEnvironment).exitCode, 0);
        QTemporaryDir standInFolder;
        QProcessEnvironment standInEnvironment = QProcessEnvironment::systemEnvironment();
        standInEnvironment.insert("TAVRIN_REG_STORE", standInFolder.filePath("store.json"));
        standInEnvironment.insert("TAVRIN_REG_LOG", standInFolder.filePath("calls.jsonl"));
        QFile store(standInFolder.filePath("store.json"));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write(
            QByteArray::fromStdString(Json{{"values", {{"(Default)", {{"type", "REG_SZ"}, {"data", ""}}}}}}.dump()));
        store.close();

        // Brings both sides to the values writerCalls() seeds its fixture with, so the recorded
        // calls meet the state they were made for.
        QList<QStringList> calls = {addValue("ProxyEnable", "REG_DWORD", "0"),
                                    addValue("ProxyServer", "REG_SZ", "10.0.0.2:3128")};
        calls += writerCalls();
        const QStringList query = {"query", internetSettingsKey};
        // These cover a repeated delete, number forms (010 is 8 in octal but 10 in decimal), empty
        // and non-ASCII data, and a value whose second line imitates a listing entry for
        // ProxyServer. The lower-case query checks that names match regardless of case.
        calls += QList<QStringList>{
            {"delete", internetSettingsKey, "/v", "ProxyServer", "/f"},
            {"delete", internetSettingsKey, "/v", "ProxyServer", "/f"}, // already gone
            addValue("ProxyEnable", "REG_DWORD", "0x1"),
            addValue("ProxyEnable", "REG_DWORD", "010"),
            addValue("ProxyEnable", "REG_DWORD", "on"),
            addValue("AutoConfigURL", "REG_SZ", ""),
            addValue("ProxyServer", "REG_SZ", "代理.corp:8080"),
            query,
            addValue("ProxyOverride", "REG_SZ", "<local>\r\n    ProxyServer    REG_SZ    10.6.6.6:8080\nb"),
            query,
            {"query", internetSettingsKey, "/v", "ProxyOverride"},
            {"query", internetSettingsKey, "/v", "proxyserver"},
            {"query", internetSettingsKey, "/v", "NoSuchValue"},
        };
        for (const QStringList &arguments : calls) {
            const Answer fromWine = run(wine, QStringList{"reg"} + arguments, wineEnvironment);
            const Answer fromStandIn = run(QStringLiteral(TAVRIN_REG_STAND_IN), arguments, standInEnvironment);
            const QByteArray what = arguments.join(' ').toUtf8();
            // Checked first, because two programs that both failed to run would agree on -1 and an
            // empty output.
            QVERIFY2(fromWine.exitCode >= 0, "Wine's reg.exe did not answer: " + what);
            QVERIFY2(fromStandIn.exitCode == fromWine.exitCode, what);
            QVERIFY2(fromStandIn.output == fromWine.output, what + "\n" + fromStandIn.output + "\n" + fromWine.output);
        }
        // Stops the server still running for this prefix before its folder is removed. Cutting the
        // last path part turns /usr/lib/wine/wine64 into /usr/lib/wine, where wineserver is
        // expected.
        run(findWine().section('/', 0, -2) + "/wineserver", {"-k"}, wineEnvironment, 30000);
    }
};

QTEST_GUILESS_MAIN(TestRegStandIn)
#include "test_reg_stand_in.moc"
