// The release command's package and metadata: the archive holds the build
// as the update script expects it, and the client accepts the metadata
// signed with the key it trusts, for exactly that archive.
#include "release_package.h"

#include <support/file_digest.h>
#include <update/software_update_client.h>

#include <manual_clock.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

using namespace tavrin;
using namespace tavrin::release;

namespace {

// It has a port and no trailing slash, so the tests can append "/x" or "/downloads/..." to it
// directly.
const QString updateOrigin = QStringLiteral("https://updates.tavrin.test:8443");

// A fresh private key of `type` in PEM form, and the raw public key.
struct Key {
    QByteArray pem;
    // Raw bytes, set only for Ed25519; for an EC key this is just filler, and the test that makes
    // one uses only `pem`.
    QByteArray publicKey;
};

// Generates a key pair with OpenSSL, writes the private half as PEM into a memory BIO and reads
// the raw public half from the same key.
Key freshKey(int type)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(type, nullptr),
                                                                        EVP_PKEY_CTX_free);
    EVP_PKEY *made = nullptr;
    EVP_PKEY_keygen_init(context.get());
    // An EC key needs its curve chosen after keygen_init and before keygen; Ed25519 has no such
    // parameter.
    if (type == EVP_PKEY_EC)
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context.get(), NID_X9_62_prime256v1);
    EVP_PKEY_keygen(context.get(), &made);
    // keygen allocates the key and leaves it to the caller, so it gets an owner at once.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(made, EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher and no passphrase are given, so the PEM is unencrypted.
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // `data` points into the BIO's own buffer; QByteArray copies the bytes before the BIO is freed
    // on return.
    Key result{QByteArray(data, int(length)), QByteArray(32, '\0')};
    size_t publicLength = 32;
    if (type == EVP_PKEY_ED25519)
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(result.publicKey.data()),
                                    &publicLength);
    return result;
}

// Creates missing parent folders first, which "qt/Qt6Core.dll" needs. It must return void, because
// a failing QVERIFY leaves the function with a bare return.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A build folder with the client, the core files and a library below.
void makeBuild(const QString &folder, const QStringList &leaveOut = {})
{
    // `leaveOut` matches these relative paths exactly. Each file's content starts with its own
    // name, so no two files are alike.
    for (const QString &name : {"tavrin.exe", "xray.exe", "geoip.dat", "geosite.dat", "qt/Qt6Core.dll"}) {
        if (!leaveOut.contains(name))
            writeFile(folder + "/" + name, name.toUtf8() + " of the next version");
    }
}

// Lists the entry names with `unzip -Z1`, one per line, and sorts them so that comparisons don't
// depend on the archive's order. If unzip can't start, the list is empty.
QStringList archiveEntries(const QString &zipPath)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zipPath});
    unzip.waitForFinished();
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    return entries;
}

ReleaseDescription description(const QString &version = QStringLiteral("0.4.18+45"))
{
    // Issued a minute before the clock's time and expiring 29 days after it, the metadata spans 29
    // days and 60 seconds, inside the 30-day limit.
    const QDateTime now = ManualClock().now();
    return {updateOrigin, version, QStringLiteral("更快的节点测试。"), now.addSecs(-60), now.addDays(29)};
}

} // namespace

// Each test works in its own temporary folder, deleted when the test ends, so no files pass from
// one test to another. Qt Test feeds a slot from the one with the same name plus `_data`.
class ReleasePackageTest : public QObject {
    Q_OBJECT

private slots:
    void thePackageHoldsTheBuildAtItsRoot()
    {
        QTemporaryDir root;
        makeBuild(root.filePath("build"));
        const QString zipPath = root.filePath(packageFileName("0.4.18+45"));
        writePackage(root.filePath("build"), zipPath);
        QCOMPARE(QFileInfo(zipPath).fileName(), QStringLiteral("tavrin-windows-x64-0.4.18+45.zip"));
        // No entry starts with "build/", and the subfolder has an entry of its own, "qt/", beside
        // its file.
        QCOMPARE(archiveEntries(zipPath),
                 QStringList({"geoip.dat", "geosite.dat", "qt/", "qt/Qt6Core.dll", "tavrin.exe", "xray.exe"}));
    }

    void aBuildWithoutAnExpectedFileMakesNoPackage_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("client") << "tavrin.exe";
        QTest::newRow("core") << "xray.exe";
        QTest::newRow("geosite") << "geosite.dat";
    }

    void aBuildWithoutAnExpectedFileMakesNoPackage()
    {
        QFETCH(QString, missing);
        QTemporaryDir root;
        makeBuild(root.filePath("build"), {missing});
        QVERIFY_THROWS_EXCEPTION(ReleaseFailure, writePackage(root.filePath("build"), root.filePath("p.zip")));
        // The refusal must also leave no file at the target path.
        QVERIFY(!QFile::exists(root.filePath("p.zip")));
    }

    void theClientAcceptsTheSignedMetadataForThatPackage()
    {
        QTemporaryDir root;
        makeBuild(root.filePath("build"));
        // The name on disk differs from the release name on purpose of the check below: the
        // address in the metadata must follow from the version, not from this path.
        const QString zipPath = root.filePath("p.zip");
        writePackage(root.filePath("build"), zipPath);
        const Key key = freshKey(EVP_PKEY_ED25519);
        const QByteArray metadata = signedMetadata(description(), zipPath, key.pem);

        ManualClock clock;
        // The client takes the 32 raw key bytes as unpadded base64url, 43 characters. Its own
        // version, 0.4.17+44, is older than the package's.
        const SoftwareUpdateClient client(
            clock, updateOrigin,
            QString::fromLatin1(key.publicKey.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
            QStringLiteral("0.4.17+44"));
        const auto release = client.verifySoftwareUpdateMetadata(metadata, QUrl(updateOrigin), "windows-x64");
        QVERIFY(release);
        QCOMPARE(release->version(), QStringLiteral("0.4.18+45"));
        QCOMPARE(release->url(), QUrl(updateOrigin + "/downloads/tavrin-windows-x64-0.4.18+45.zip"));
        QCOMPARE(release->sha256(), sha256OfFile(zipPath).value());
        QCOMPARE(release->size(), QFileInfo(zipPath).size());
        QCOMPARE(release->notes(), QStringLiteral("更快的节点测试。"));

        // Another key's client refuses it.
        const Key other = freshKey(EVP_PKEY_ED25519);
        // Only the trusted key differs from the first client, so the refusal comes from the
        // signature check.
        const SoftwareUpdateClient stranger(clock, updateOrigin,
                                            QString::fromLatin1(other.publicKey.toBase64(
                                                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                                            QStringLiteral("0.4.17+44"));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 stranger.verifySoftwareUpdateMetadata(metadata, QUrl(updateOrigin), "windows-x64"));
    }

    // Each row breaks one rule and keeps the other values acceptable, so a row that fails points
    // at its rule.
    void aReleaseTheClientWouldRefuseIsNotSigned_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("keyType");
        QTest::addColumn<int>("validSeconds");
        QTest::newRow("plain HTTP origin") << "http://updates.tavrin.test"
                                           << "0.4.18+45" << EVP_PKEY_ED25519 << 60;
        QTest::newRow("origin with a path") << updateOrigin + "/x"
                                            << "0.4.18+45" << EVP_PKEY_ED25519 << 60;
        QTest::newRow("version without build") << updateOrigin << "0.4.18" << EVP_PKEY_ED25519 << 60;
        QTest::newRow("an EC key") << updateOrigin << "0.4.18+45" << EVP_PKEY_EC << 60;
        QTest::newRow("expires as issued") << updateOrigin << "0.4.18+45" << EVP_PKEY_ED25519 << 0;
        // 30 * 86400 + 1 is 2592001 seconds, one second past the longest validity allowed.
        QTest::newRow("valid past 30 days") << updateOrigin << "0.4.18+45" << EVP_PKEY_ED25519 << 30 * 86400 + 1;
    }

    void aReleaseTheClientWouldRefuseIsNotSigned()
    {
        QFETCH(QString, origin);
        QFETCH(QString, version);
        QFETCH(int, keyType);
        QFETCH(int, validSeconds);
        QTemporaryDir root;
        // The package exists and can be read, so a missing file can't be what causes the
        // exception.
        writeFile(root.filePath("p.zip"), "a package");
        ReleaseDescription refused = description(version);
        refused.origin = origin;
        // Counted from the issue time, not from the clock, so 0 makes both times equal.
        refused.expiresAt = refused.issuedAt.addSecs(validSeconds);
        QVERIFY_THROWS_EXCEPTION(ReleaseFailure,
                                 signedMetadata(refused, root.filePath("p.zip"), freshKey(keyType).pem));
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(ReleasePackageTest)

#include "test_release_package.moc"
