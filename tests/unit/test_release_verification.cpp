/*
 * Checks how signed update metadata becomes a release, and when that release may still be used.
 * Most cases start from one valid payload, change a single thing, sign the result and compare the
 * outcome as text, so that an update, no update and the different failures share one expected
 * column. Everything is measured against a fixed time, origin and running version, which is what
 * makes the boundary values below exact. Later tests take the same steps through
 * SoftwareUpdateClient, which supplies its own key, version and clock, and ask it again about a
 * release after time or version has moved on.
 */
#include <model/failures/software_update_failure.h>
#include <model/release_version.h>
#include <model/software_update_release.h>
#include <update/release_verification.h>
#include <update/software_update_client.h>

#include <edited_json.h>
#include <manual_clock.h>
#include <signed_release.h>
#include <test_signer.h>

#include <QTest>

using namespace tavrin;
using Json = nlohmann::ordered_json;
using tavrin::test::edited;

namespace {

// All times below are relative to this noon in UTC. Reading the system clock instead would make
// the limits of one second untestable.
const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
// The explicit port matters: an address without one means 443 under https, so leaving it out gives
// a different origin.
const QString origin = QStringLiteral("https://updates.example.com:8443");
// The offered version is higher in both the patch number and the build number, since a rise in one
// of them alone does not have to count as newer.
const QString runningVersion = QStringLiteral("0.4.17+44");
const QString offered = QStringLiteral("0.4.18+45");

const QString invalidText = QStringLiteral("在线更新清单格式或来源无效。");
const QString signatureText = QStringLiteral("更新清单签名验证失败。");
// Expiry has two texts: this one is told while metadata is being verified, releaseExpiredText when
// an already verified release is looked at again.
const QString expiredText = QStringLiteral("在线更新清单已过期，请联系管理员。");
const QString mismatchText = QStringLiteral("安装包不适用于当前平台或版本。");
const QString releaseExpiredText = QStringLiteral("更新清单已过期，请重新检查。");
// A marker of this test for an empty result. It is not a message of the client, so it cannot be
// mixed up with a failure text.
const QString noUpdate = QStringLiteral("no update");

Json validPayload()
{
    return test::releasePayload(origin, offered, now);
}

// The signature covers bytes, not JSON values. The ordered type keeps the members in insertion
// order, so the same payload gives the same bytes each time.
QByteArray bytesOf(const Json &payload)
{
    return QByteArray::fromStdString(payload.dump());
}

// The key is the one part a test varies; the running version and the time stay fixed.
ReleaseTrust trust(const QString &key = test::TestSigner::publicKeyText())
{
    return {key, runningVersion, now};
}

// "update <version>", "no update", or the text of the failure.
QString outcomeOf(const QByteArray &metadata, const QString &platform = QStringLiteral("windows-x64"),
                  const ReleaseTrust &against = trust(), const QString &source = origin)
{
    try {
        const auto release = verifySoftwareUpdateMetadata(metadata, QUrl(source), platform, against);
        // An empty result means that the metadata is valid but not newer. That is no failure, so
        // it gets its own word instead of an exception.
        return release ? QStringLiteral("update ") + release->version() : noUpdate;
    } catch (const SoftwareUpdateFailure &failure) {
        return failure.message;
    }
}

QString notesOf(qsizetype length)
{
    // Dumping through Json returns the text with its quotation marks, which is why the rows insert
    // it into the object without adding any.
    return QString::fromStdString(Json(QString(length, u'n').toStdString()).dump());
}

SoftwareUpdateRelease releaseFrom(const Json &payload, const QString &platform = QStringLiteral("windows-x64"))
{
    // The payload is signed as it stands and checked for the same platform the caller names, so an
    // unsuitable payload throws here and not in the test's own assertion.
    const auto release =
        verifySoftwareUpdateMetadata(test::signedReleaseMetadata(bytesOf(payload)), QUrl(origin), platform, trust());
    if (!release)
        throw std::logic_error("the payload offers no update");
    return *release;
}

} // namespace

class ReleaseVerificationTest : public QObject {
    Q_OBJECT

private slots:
    void validMetadataGivesEveryField()
    {
        // The expected values are those of the unedited payload: 1048576 bytes, a digest of 64
        // times "a" and an expiry seven days after now.
        const SoftwareUpdateRelease release = releaseFrom(validPayload());
        QCOMPARE(release.source(), QUrl(origin));
        QCOMPARE(release.platform(), "windows-x64");
        QCOMPARE(release.version(), offered);
        QCOMPARE(release.url(), QUrl(origin + "/downloads/tavrin-0.4.18.zip"));
        QCOMPARE(release.sha256(), QString(64, u'a'));
        QCOMPARE(release.size(), 1048576);
        QCOMPARE(release.expiresAt(), now.addDays(7));
        QCOMPARE(release.notes(), "Faster node tests.");
    }

    void notesReadAsEmptyWhenAbsentOrNull_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("set");
        // The first column names a member to take out, the second gives an object whose members
        // are put in. The tables below use the same pair.
        QTest::newRow("absent") << "notes"
                                << "";
        QTest::newRow("null") << ""
                              << R"({"notes": null})";
    }

    void notesReadAsEmptyWhenAbsentOrNull()
    {
        QFETCH(QString, remove);
        QFETCH(QString, set);
        QCOMPARE(releaseFrom(edited(validPayload(), remove, set)).notes(), QString());
    }

    // Every row is signed correctly, so the expected text depends on the payload's content and the
    // platform asked for. Rows on the two sides of a limit stand together: the last value accepted
    // and the first refused.
    void payloadRules_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("expected");
        const QString windows = QStringLiteral("windows-x64");
        const QString update = QStringLiteral("update ") + offered;

        QTest::newRow("valid") << windows << ""
                               << "" << update;
        QTest::newRow("unknown members ignored") << windows << ""
                                                 << R"({"channel": "beta"})" << update;
        QTest::newRow("other kind") << windows << ""
                                    << R"({"kind": "quorvel-vpn-client-release-v2"})" << invalidText;
        QTest::newRow("no kind") << windows << "kind"
                                 << "" << invalidText;
        // The payload is consistent in itself but made for another platform than the windows-x64
        // asked for. A valid signature does not make up for that.
        QTest::newRow("other platform") << windows << ""
                                        << R"({"platform": "android"})" << invalidText;
        QTest::newRow("version without build") << windows << ""
                                               << R"({"version": "0.4.18"})" << invalidText;
        QTest::newRow("version as number") << windows << ""
                                           << R"({"version": 5})" << invalidText;
        QTest::newRow("no url") << windows << "url"
                                << "" << invalidText;
        // QUrl's default tolerant mode would turn the blank into %20 and accept the address, so
        // the expected refusal depends on strict parsing.
        QTest::newRow("url does not parse") << windows << ""
                                            << "{\"url\": \"https://updates.example.com:8443/a b.zip\"}" << invalidText;
        // The package must come from the origin the metadata came from. This row and the next two
        // change host, port and scheme one at a time, so that a check missing one of them fails.
        QTest::newRow("url on another host")
            << windows << ""
            << "{\"url\": \"https://cdn.example.com:8443/downloads/tavrin-0.4.18.zip\"}" << invalidText;
        QTest::newRow("url on another port")
            << windows << ""
            << "{\"url\": \"https://updates.example.com/downloads/tavrin-0.4.18.zip\"}" << invalidText;
        QTest::newRow("url with another scheme")
            << windows << ""
            << "{\"url\": \"http://updates.example.com:8443/downloads/tavrin-0.4.18.zip\"}" << invalidText;
        QTest::newRow("url with user information")
            << windows << ""
            << "{\"url\": \"https://a@updates.example.com:8443/downloads/tavrin-0.4.18.zip\"}" << invalidText;
        QTest::newRow("url with fragment")
            << windows << ""
            << "{\"url\": \"https://updates.example.com:8443/downloads/tavrin-0.4.18.zip#x\"}" << invalidText;
        QTest::newRow("msi package") << windows << ""
                                     << "{\"url\": \"https://updates.example.com:8443/downloads/tavrin-0.4.18.msi\"}"
                                     << invalidText;
        // The ending is judged on the path, so a query after ".zip" does no harm. The file name
        // also lacks the version, which is accepted for this platform.
        QTest::newRow("zip with a query")
            << windows << ""
            << "{\"url\": \"https://updates.example.com:8443/downloads/tavrin.zip?x=1\"}" << update;
        // The digest must be 64 lower-case hexadecimal digits. Upper case is refused, not
        // converted, so later comparisons can be made on plain text.
        QTest::newRow("upper-case digest")
            << windows << "" << QString(R"({"sha256": "%1"})").arg(QString(64, u'A')) << invalidText;
        QTest::newRow("63-digit digest") << windows << "" << QString(R"({"sha256": "%1"})").arg(QString(63, u'a'))
                                         << invalidText;
        QTest::newRow("no digest") << windows << "sha256"
                                   << "" << invalidText;
        QTest::newRow("size 0") << windows << ""
                                << R"({"size": 0})" << invalidText;
        QTest::newRow("size 1") << windows << ""
                                << R"({"size": 1})" << update;
        // The limit is 512 * 1024 * 1024 = 536870912 bytes and is itself allowed; one byte more is
        // refused.
        QTest::newRow("size 512 MiB") << windows << ""
                                      << R"({"size": 536870912})" << update;
        QTest::newRow("size 512 MiB + 1") << windows << ""
                                          << R"({"size": 536870913})" << invalidText;
        // Equal in value to the valid size, but JSON parsing yields a floating-point number. The
        // type is checked, not just the value.
        QTest::newRow("size as real") << windows << ""
                                      << R"({"size": 1048576.0})" << invalidText;
        QTest::newRow("size as text") << windows << ""
                                      << R"({"size": "1048576"})" << invalidText;
        QTest::newRow("negative size") << windows << ""
                                       << R"({"size": -1})" << invalidText;
        QTest::newRow("no size") << windows << "size"
                                 << "" << invalidText;
        QTest::newRow("issued 299 s ahead") << windows << ""
                                            << R"({"issued_at": "2026-03-01T12:04:59Z"})" << update;
        // An issue time may lie ahead of the local clock by up to 300 s, that is until 12:05:00
        // inclusive. This leaves room for clocks that disagree a little.
        QTest::newRow("issued 300 s ahead") << windows << ""
                                            << R"({"issued_at": "2026-03-01T12:05:00Z"})" << update;
        QTest::newRow("issued 301 s ahead") << windows << ""
                                            << R"({"issued_at": "2026-03-01T12:05:01Z"})" << invalidText;
        // 19:59 at +08:00 is 11:59 UTC, a minute before now. Ignoring the offset would place it
        // almost eight hours ahead and refuse it.
        QTest::newRow("issued with an offset") << windows << ""
                                               << R"({"issued_at": "2026-03-01T19:59:00+08:00"})" << update;
        // Read as UTC this would be an hour ago and acceptable, so the missing zone is the sole
        // reason for the refusal.
        QTest::newRow("issued without zone") << windows << ""
                                             << R"({"issued_at": "2026-03-01T11:00:00"})" << invalidText;
        QTest::newRow("expiry without zone") << windows << ""
                                             << R"({"expires_at": "2026-03-05T00:00:00"})" << invalidText;
        QTest::newRow("no issue time") << windows << "issued_at"
                                       << "" << invalidText;
        // From 20 February to 22 March 2026 is 8 days to the end of February plus 22, exactly the
        // 30 days allowed. The next row adds one second and is refused.
        QTest::newRow("valid for 30 days")
            << windows << ""
            << R"({"issued_at": "2026-02-20T00:00:00Z", "expires_at": "2026-03-22T00:00:00Z"})" << update;
        QTest::newRow("valid for 30 days and 1 s")
            << windows << ""
            << R"({"issued_at": "2026-02-20T00:00:00Z", "expires_at": "2026-03-22T00:00:01Z"})" << invalidText;
        // 12:01 is within the allowed lead and has not yet passed, so neither of those rules
        // applies. What is refused is a lifetime of zero.
        QTest::newRow("expires as issued")
            << windows << ""
            << R"({"issued_at": "2026-03-01T12:01:00Z", "expires_at": "2026-03-01T12:01:00Z"})" << invalidText;
        QTest::newRow("expired a second ago")
            << windows << ""
            << R"({"issued_at": "2026-02-20T00:00:00Z", "expires_at": "2026-03-01T11:59:59Z"})" << expiredText;
        // The expiry instant itself no longer belongs to the valid time: with expiry equal to now,
        // the release has expired.
        QTest::newRow("expires now") << windows << ""
                                     << R"({"issued_at": "2026-02-20T00:00:00Z", "expires_at": "2026-03-01T12:00:00Z"})"
                                     << expiredText;
        // A broken rule is told before the expiry, and the expiry before the version.
        QTest::newRow("expired with an upper-case digest")
            << windows << ""
            << QString(R"({"issued_at": "2026-02-25T00:00:00Z", "expires_at": "2026-03-01T11:00:00Z", "sha256": "%1"})")
                   .arg(QString(64, u'F'))
            << invalidText;
        // The version equals the running one, which alone would give "no update". The expiry is
        // reported instead, so a stale answer is not taken as proof of being up to date.
        QTest::newRow("expired and not newer")
            << windows << ""
            << R"({"version": "0.4.17+44", "url": )"
               "\"https://updates.example.com:8443/tavrin.zip\", "
               R"("issued_at": "2026-02-25T00:00:00Z", "expires_at": "2026-03-01T11:00:00Z"})"
            << expiredText;
        QTest::newRow("same version") << windows << ""
                                      << R"({"version": "0.4.17+44"})" << noUpdate;
        // Build 50 is above 44, but 0.4.16 is below 0.4.17. The payload is well formed, so the
        // result is no update and not a failure.
        QTest::newRow("higher build, lower patch") << windows << ""
                                                   << R"({"version": "0.4.16+50"})" << noUpdate;
        // The fields are checked before the versions are compared, so a broken payload is refused
        // even when it would offer nothing.
        QTest::newRow("not newer with a bad digest")
            << windows << "" << QString(R"({"version": "0.4.17+44", "sha256": "%1"})").arg(QString(64, u'A'))
            << invalidText;
        // 4000 characters is the longest text accepted, and the next row goes one beyond it.
        QTest::newRow("notes of 4000") << windows << "" << QString(R"({"notes": %1})").arg(notesOf(4000)) << update;
        QTest::newRow("notes of 4001") << windows << "" << QString(R"({"notes": %1})").arg(notesOf(4001))
                                       << invalidText;
        // Characters beyond the basic plane count twice.
        QTest::newRow("notes of 2001 wide characters")
            << windows << "" << QString(R"({"notes": "%1"})").arg(QString::fromUtf8("😀").repeated(2001)) << invalidText;
        QTest::newRow("notes as number") << windows << ""
                                         << R"({"notes": 4})" << invalidText;

        // For this platform the file name must carry the platform and the release, with the plus
        // sign of 0.4.18+45 written as a hyphen. The directory before it is free.
        QTest::newRow("linux package named for the release")
            << "linux-amd64"
            << ""
            << R"({"platform": "linux-amd64", "url": )"
               "\"https://updates.example.com:8443/d/quorvel-vpn-linux-amd64-0.4.18-45.deb\"}"
            << update;
        // The name belongs to 0.4.17+44 while the payload says 0.4.18+45. Accepting it would
        // announce one release and download another.
        QTest::newRow("linux package of another release")
            << "linux-amd64"
            << ""
            << R"({"platform": "linux-amd64", "url": )"
               "\"https://updates.example.com:8443/d/quorvel-vpn-linux-amd64-0.4.17-44.deb\"}"
            << invalidText;
        QTest::newRow("linux package of another name")
            << "linux-amd64"
            << ""
            << "{\"platform\": \"linux-amd64\", \"url\": \"https://updates.example.com:8443/d/tavrin-0.4.18.deb\"}"
            << invalidText;
        QTest::newRow("mac package named for the release")
            << "macos-arm64"
            << ""
            << R"({"platform": "macos-arm64", "url": )"
               "\"https://updates.example.com:8443/quorvel-vpn-macos-arm64-0.4.18-45.dmg\"}"
            << update;
        // Payload and request agree on the platform, so the processor in the file name is what
        // gives the mismatch away.
        QTest::newRow("mac package of the other processor")
            << "macos-x86_64"
            << ""
            << R"({"platform": "macos-x86_64", "url": )"
               "\"https://updates.example.com:8443/quorvel-vpn-macos-arm64-0.4.18-45.dmg\"}"
            << invalidText;
        // Unlike the Linux and macOS packages, this one needs no particular name.
        QTest::newRow("android package")
            << "android"
            << ""
            << "{\"platform\": \"android\", \"url\": \"https://updates.example.com:8443/a.apk\"}" << update;
        // Payload and request agree here as well, but a platform without a package rule is refused
        // and does not fall back to a general one.
        QTest::newRow("unknown platform")
            << "freebsd"
            << ""
            << "{\"platform\": \"freebsd\", \"url\": \"https://updates.example.com:8443/a.zip\"}" << invalidText;

        const QString ios = QStringLiteral("ios");
        const QString iosInvitation =
            QString("{\"platform\": \"ios\", \"size\": 0, \"url\": \"https://testflight.apple.com/join/AbC123xy\"}");
        // An invitation is a page and not a file, so it has size 0 and no digest, and its host is
        // Apple's instead of the metadata's origin. This is the exception to the origin rule
        // above.
        QTest::newRow("ios invitation") << ios << "sha256" << iosInvitation << update;
        QTest::newRow("ios invitation with empty digest") << ios << ""
                                                          << "{\"platform\": \"ios\", \"size\": 0, \"sha256\": \"\", "
                                                             "\"url\": \"https://testflight.apple.com/join/abcdef\"}"
                                                          << update;
        // Nothing is removed here, so the digest of the valid payload remains. An invitation that
        // claims a digest is refused, since there is no file it could describe.
        QTest::newRow("ios invitation with a digest")
            << ios << ""
            << "{\"platform\": \"ios\", \"size\": 0, \"url\": \"https://testflight.apple.com/join/AbC123xy\"}"
            << invalidText;
        QTest::newRow("ios invitation with a size")
            << ios << "sha256"
            << "{\"platform\": \"ios\", \"size\": 1, \"url\": \"https://testflight.apple.com/join/AbC123xy\"}"
            << invalidText;
        // The code's length is bounded on both sides: 6 characters pass in a row above, 5 are
        // refused here and 33 in the next row.
        QTest::newRow("ios invitation code of 5")
            << ios << "sha256"
            << "{\"platform\": \"ios\", \"size\": 0, \"url\": \"https://testflight.apple.com/join/AbC12\"}"
            << invalidText;
        QTest::newRow("ios invitation code of 33")
            << ios << "sha256"
            << QString("{\"platform\": \"ios\", \"size\": 0, \"url\": \"https://testflight.apple.com/join/%1\"}")
                   .arg(QString(33, u'a'))
            << invalidText;
        QTest::newRow("ios invitation on another port")
            << ios << "sha256"
            << "{\"platform\": \"ios\", \"size\": 0, \"url\": \"https://testflight.apple.com:8443/join/AbC123xy\"}"
            << invalidText;
        QTest::newRow("ios invitation with a fragment")
            << ios << "sha256"
            << "{\"platform\": \"ios\", \"size\": 0, \"url\": \"https://testflight.apple.com/join/AbC123xy#a\"}"
            << invalidText;
        // A query is refused for an invitation although a zip address may have one: the whole
        // address must have the expected form.
        QTest::newRow("ios invitation with a query")
            << ios << "sha256"
            << "{\"platform\": \"ios\", \"size\": 0, \"url\": \"https://testflight.apple.com/join/AbC123xy?a=1\"}"
            << invalidText;
        QTest::newRow("ios invitation on another host")
            << ios << "sha256"
            << "{\"platform\": \"ios\", \"size\": 0, \"url\": \"https://flight.example.com/join/AbC123xy\"}"
            << invalidText;
        // The page is taken from the build's own constant, so the row follows a change of that
        // constant.
        QTest::newRow("ios download page")
            << ios << "sha256"
            << QString(R"({"platform": "ios", "size": 0, "url": "%1"})").arg(build::iphoneDownloadPage) << update;
        // Cuts the constant at the first "#". The rest is still the same page on the same host,
        // but the address has to match as a whole, fragment included.
        QTest::newRow("ios download page without its fragment")
            << ios << "sha256"
            << QString(R"({"platform": "ios", "size": 0, "url": "%1"})")
                   .arg(QString::fromUtf8(build::iphoneDownloadPage).section(u'#', 0, 0))
            << invalidText;
    }

    void payloadRules()
    {
        QFETCH(QString, platform);
        QFETCH(QString, remove);
        QFETCH(QString, set);
        QFETCH(QString, expected);
        // The edit comes before the signing, so the signature fits the changed payload and cannot
        // be what causes a refusal.
        const QByteArray metadata = test::signedReleaseMetadata(bytesOf(edited(validPayload(), remove, set)));
        QCOMPARE(outcomeOf(metadata, platform), expected);
    }

    // These rows leave the release itself alone and vary what surrounds it: the length, the source
    // address, the signature and the encoding. Wrong form gives invalidText, a signature that does
    // not fit gives signatureText.
    void metadataRules_data()
    {
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        const QByteArray payload = bytesOf(validPayload());
        const QString update = QStringLiteral("update ") + offered;
        QByteArray flipped = payload;
        // Flips the lowest bit of the eleventh byte. The length stays the same, so only the
        // signature can reveal the change.
        flipped[10] = char(flipped[10] ^ 0x01);
        const QByteArray validSignature = test::TestSigner::sign(payload);
        const auto envelope = [](const QString &text) { return text.toUtf8(); };

        // The third argument sets the length of the whole metadata, and the empty second one lets
        // the helper sign the payload itself. 16384 bytes, or 16 KiB, is the last accepted length.
        QTest::newRow("16384 bytes") << test::signedReleaseMetadata(payload, std::nullopt, 16384) << origin << update;
        QTest::newRow("16385 bytes") << test::signedReleaseMetadata(payload, std::nullopt, 16385) << origin
                                     << invalidText;
        QTest::newRow("source over http")
            << test::signedReleaseMetadata(payload) << "http://updates.example.com:8443" << invalidText;
        QTest::newRow("source with user information")
            << test::signedReleaseMetadata(payload) << "https://u@updates.example.com:8443" << invalidText;
        // Just the scheme, host and port of the source are compared with the package address, so a
        // base path does not get in the way.
        QTest::newRow("source with a path keeps its origin")
            << test::signedReleaseMetadata(payload) << "https://updates.example.com:8443/base/" << update;
        // The signature was made for the unchanged payload and is passed explicitly; otherwise the
        // helper would sign the flipped bytes and they would verify.
        QTest::newRow("one flipped payload byte")
            << test::signedReleaseMetadata(flipped, validSignature) << origin << signatureText;
        // An Ed25519 signature has 64 bytes. A byte too few or too many is reported as a failed
        // signature, not as a malformed manifest.
        QTest::newRow("63-byte signature")
            << test::signedReleaseMetadata(payload, validSignature.left(63)) << origin << signatureText;
        QTest::newRow("65-byte signature")
            << test::signedReleaseMetadata(payload, validSignature + QByteArray(1, '\0')) << origin << signatureText;
        // The signature is good, so the check gets as far as the content. Being signed does not
        // excuse a payload from being a JSON object.
        QTest::newRow("signed payload that is no JSON")
            << test::signedReleaseMetadata("release 0.4.18+45") << origin << invalidText;
        QTest::newRow("signed payload that is an array") << test::signedReleaseMetadata("[1]") << origin << invalidText;
        // The byte 0xff cannot occur in UTF-8. It sits inside the signed payload here, while the
        // "broken UTF-8" row below has its bad bytes in the outer object.
        QTest::newRow("signed payload with broken UTF-8")
            << test::signedReleaseMetadata(QByteArray("{\"kind\": \"\xff\"}")) << origin << invalidText;
        QTest::newRow("not JSON") << QByteArray("signed") << origin << invalidText;
        QTest::newRow("JSON array") << QByteArray("[]") << origin << invalidText;
        // 0xc3 opens a sequence of two bytes, but 0x28 is no continuation byte.
        QTest::newRow("broken UTF-8") << QByteArray("{\"signed_payload\": \"\xc3\x28\"}") << origin << invalidText;
        QTest::newRow("no signed payload")
            << envelope(QString(R"({"signature": "%1"})").arg(test::urlBase64(validSignature))) << origin
            << invalidText;
        // An empty signature counts as a missing member and gives invalidText, unlike one of the
        // wrong length, which gives signatureText.
        QTest::newRow("empty signature") << envelope(
            QString(R"({"signed_payload": "%1", "signature": ""})").arg(test::urlBase64(payload)))
                                         << origin << invalidText;
        // This encoding keeps the "=" signs that fill up the last group of four, whereas the
        // format normally goes without. Both are accepted, because the signature covers the
        // decoded bytes.
        QTest::newRow("payload with padding")
            << envelope(QString(R"({"signed_payload": "%1", "signature": "%2"})")
                            .arg(QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding)),
                                 test::urlBase64(validSignature)))
            << origin << update;
    }

    void metadataRules()
    {
        QFETCH(QByteArray, metadata);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QCOMPARE(outcomeOf(metadata, QStringLiteral("windows-x64"), trust(), source), expected);
    }

    void unusableKeysRefuseEverySignature_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << "";
        QTest::newRow("not base64url") << "not a key";
        // An Ed25519 public key has 32 bytes, so this one is a byte short although its text
        // decodes well.
        QTest::newRow("31 bytes") << test::urlBase64(test::TestSigner::publicKey().left(31));
        // The neutral point: every signature with R = identity, S = 0 would verify.
        QByteArray neutral(32, '\0');
        // The encoding is little-endian, so a 1 in the first byte and zeros after it give the
        // coordinate y = 1, which is the neutral point.
        neutral[0] = 1;
        QTest::newRow("point of small order") << test::urlBase64(neutral);
        // A key of the right length that did not make the signature. Here the refusal comes from
        // checking the signature, not from the form of the key.
        QTest::newRow("another key") << test::urlBase64(
            QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    }

    void unusableKeysRefuseEverySignature()
    {
        QFETCH(QString, key);
        // The metadata is valid under the test signer's key, so the key is the only thing that can
        // turn the outcome into a failure.
        const QByteArray metadata = test::signedReleaseMetadata(bytesOf(validPayload()));
        QCOMPARE(outcomeOf(metadata, QStringLiteral("windows-x64"), trust(key)), signatureText);
    }

    // A candidate is newer when its build number is higher and its three-part version is not
    // lower. The rows move the two parts separately and against each other, since either one alone
    // would give wrong answers.
    void versionComparison_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");

        // The version may stay equal as long as the build rises, here from 44 to 45.
        QTest::newRow("next build") << "0.4.17+45" << runningVersion << "newer";
        QTest::newRow("next minor") << "0.5.0+45" << runningVersion << "newer";
        QTest::newRow("next minor, same build") << "0.5.0+44" << runningVersion << "not newer";
        QTest::newRow("lower patch, higher build") << "0.4.16+50" << runningVersion << "not newer";
        QTest::newRow("same") << runningVersion << runningVersion << "not newer";
        QTest::newRow("lower build") << "0.4.17+43" << runningVersion << "not newer";
        // Even a new major version does not count while its build, 43, is below the running 44.
        QTest::newRow("next major, lower build") << "1.0.0+43" << runningVersion << "not newer";
        QTest::newRow("lower minor, higher build") << "0.3.99+99" << runningVersion << "not newer";
        QTest::newRow("lower major, higher build") << "0.9.9+45"
                                                   << "1.0.0+44"
                                                   << "not newer";
        // Compared as text, "10" would come before "9" and "100" before "99", and the answer would
        // be the opposite.
        QTest::newRow("numbers, not text") << "0.10.0+100"
                                           << "0.9.0+99"
                                           << "newer";
        // Read as numbers this is 0.4.17+45, one build above the running version.
        QTest::newRow("leading zeros") << "00.04.017+045" << runningVersion << "newer";
        // Eight digits per part and ten for the build are the most allowed. 9999999999 does not
        // fit into 32 bits, so the build needs a wider type.
        QTest::newRow("largest") << "99999999.99999999.99999999+9999999999" << runningVersion << "newer";
        QTest::newRow("no build") << "0.4.18" << runningVersion << invalidText;
        QTest::newRow("empty build") << "0.4.18+" << runningVersion << invalidText;
        QTest::newRow("prefix") << "v0.4.18+45" << runningVersion << invalidText;
        QTest::newRow("trailing space") << "0.4.18+45 " << runningVersion << invalidText;
        // In many regular expressions "$" also matches before a final line feed, so a pattern
        // anchored that way would let this through.
        QTest::newRow("trailing line feed") << "0.4.18+45\n" << runningVersion << invalidText;
        QTest::newRow("nine-digit major") << "123456789.0.0+45" << runningVersion << invalidText;
        QTest::newRow("eleven-digit build") << "0.4.18+12345678901" << runningVersion << invalidText;
        QTest::newRow("four parts") << "0.4.18.1+45" << runningVersion << invalidText;
        QTest::newRow("pre-release") << "0.4.18-rc1+45" << runningVersion << invalidText;
        // The 8 is written in its full-width form. Unicode counts it as a digit, but only ASCII
        // digits are accepted.
        QTest::newRow("full-width digit") << QString::fromUtf8("0.4.１8+45") << runningVersion << invalidText;
        // The running version is parsed under the same rules, so a bad one raises the failure even
        // though the candidate is fine.
        QTest::newRow("current not a version") << "0.4.18+45"
                                               << "dev" << invalidText;
    }

    void versionComparison()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QString outcome;
        try {
            // Both answers and the failure text go into one string, so a wrong exception shows up
            // in the comparison as a readable difference.
            outcome = isNewerVersion(candidate, current) ? "newer" : "not newer";
        } catch (const SoftwareUpdateFailure &failure) {
            outcome = failure.message;
        }
        QCOMPARE(outcome, expected);
    }

    void releaseRecordRefusesBrokenFields_data()
    {
        // The number selects the case of the switch in the test, so the two lists must be kept in
        // step.
        QTest::addColumn<int>("field");
        QTest::newRow("plain source") << 0;
        QTest::newRow("no platform") << 1;
        QTest::newRow("bad version") << 2;
        QTest::newRow("upper-case digest") << 3;
        QTest::newRow("negative size") << 4;
        QTest::newRow("no expiry") << 5;
        QTest::newRow("long notes") << 6;
    }

    void releaseRecordRefusesBrokenFields()
    {
        QFETCH(int, field);
        SoftwareUpdateRelease::Fields fields{
            QUrl(origin), "windows-x64", offered, QUrl(origin + "/a.zip"), QString(64, u'a'), 1, now, {}};
        // Shows that the untouched fields are accepted. Without this, the exception expected at
        // the end could come from a field the row did not mean to break.
        QVERIFY(SoftwareUpdateRelease::create(fields).size() == 1);
        switch (field) {
        case 0:
            fields.source = QUrl("http://updates.example.com");
            break;
        case 1:
            fields.platform.clear();
            break;
        case 2:
            fields.version = "0.4";
            break;
        case 3:
            fields.sha256 = QString(64, u'A');
            break;
        case 4:
            // A size of 0 would not serve as the broken value, because iOS invitations are offered
            // with exactly that size.
            fields.size = -1;
            break;
        case 5:
            // A default-constructed QDateTime is invalid, which stands for no expiry at all.
            fields.expiresAt = QDateTime();
            break;
        // Takes the last row, number 6. A row added to the table without its own case would end up
        // here and test the notes again.
        default:
            fields.notes = QString(4001, u'a');
            break;
        }
        // The record keeps its own rules when it is created, so one that was not built by the
        // verification cannot hold broken fields either.
        QVERIFY_THROWS_EXCEPTION(SoftwareUpdateFailure, SoftwareUpdateRelease::create(fields));
    }

    void supportedNeedsAVersionAndAnHttpsOrigin_data()
    {
        QTest::addColumn<QString>("clientOrigin");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("supported");
        QTest::newRow("release build") << origin << runningVersion << true;
        QTest::newRow("origin with a path") << origin + "/base" << runningVersion << true;
        QTest::newRow("plain origin") << "http://updates.example.com" << runningVersion << false;
        QTest::newRow("origin with user information") << "https://u@updates.example.com" << runningVersion << false;
        QTest::newRow("no origin") << "" << runningVersion << false;
        // The scheme is right but there is no host, so there is no origin to compare with.
        QTest::newRow("not a URL") << "https://" << runningVersion << false;
        // A version without a build number cannot be compared with an offered one, so updates are
        // reported as unsupported.
        QTest::newRow("development version") << origin << "0.4.17" << false;
    }

    void supportedNeedsAVersionAndAnHttpsOrigin()
    {
        QFETCH(QString, clientOrigin);
        QFETCH(QString, version);
        QFETCH(bool, supported);
        ManualClock clock(now);
        // The key is valid in all rows, which leaves the origin and the version to decide the
        // answer.
        QCOMPARE(SoftwareUpdateClient(clock, clientOrigin, test::TestSigner::publicKeyText(), version).supported(),
                 supported);
    }

    void clientVerifiesWithItsKeyVersionAndClock()
    {
        ManualClock clock(now);
        const SoftwareUpdateClient client(clock, origin, test::TestSigner::publicKeyText(), runningVersion);
        const QByteArray metadata = test::signedReleaseMetadata(bytesOf(validPayload()));
        QVERIFY(client.verifySoftwareUpdateMetadata(metadata, QUrl(origin), "windows-x64"));
        QVERIFY(client._isNewerVersion(offered));

        // Same key, origin and metadata, but this client already runs the offered version. The
        // call returns an empty result and does not throw.
        const SoftwareUpdateClient current(clock, origin, test::TestSigner::publicKeyText(), offered);
        QVERIFY(!current.verifySoftwareUpdateMetadata(metadata, QUrl(origin), "windows-x64"));

        // The client was built before this step, so the failure below shows that it asks the clock
        // at the time of the call. Seven days later is exactly the expiry, which already counts as
        // expired.
        clock.setNow(now.addDays(7));
        QVERIFY_THROWS_EXCEPTION(SoftwareUpdateFailure,
                                 client.verifySoftwareUpdateMetadata(metadata, QUrl(origin), "windows-x64"));
    }

    void requireCurrent_data()
    {
        QTest::addColumn<QString>("clientOrigin");
        QTest::addColumn<QString>("clientVersion");
        QTest::addColumn<QString>("platform");
        // Seconds between the verification and the second look. The release is valid for 7 * 86400
        // = 604800 s, so 604799 passes and 604800 is refused.
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<QString>("expected");
        QTest::newRow("current") << origin << runningVersion << "windows-x64" << 0 << "";
        QTest::newRow("just before expiry") << origin << runningVersion << "windows-x64" << 7 * 86400 - 1 << "";
        QTest::newRow("expired since") << origin << runningVersion << "windows-x64" << 7 * 86400 << releaseExpiredText;
        QTest::newRow("another platform") << origin << runningVersion << "android" << 0 << mismatchText;
        // Without a port this means 443, so it is another origin than port 8443 on the same host.
        QTest::newRow("another origin") << "https://updates.example.com" << runningVersion << "windows-x64" << 0
                                        << mismatchText;
        QTest::newRow("same origin, another path") << origin + "/base/" << runningVersion << "windows-x64" << 0 << "";
        // The client has reached the offered version since the release was verified, so installing
        // it again would bring nothing newer.
        QTest::newRow("installed meanwhile") << origin << offered << "windows-x64" << 0 << mismatchText;
        // The client's version cannot be parsed, yet the expected text is the mismatch and not the
        // one for an invalid manifest: the release is sound, it just cannot be used here.
        QTest::newRow("unsupported build") << origin << "dev"
                                           << "windows-x64" << 0 << mismatchText;
        // Not for this client takes precedence over expired.
        QTest::newRow("another platform, expired")
            << origin << runningVersion << "android" << 7 * 86400 << mismatchText;
    }

    void requireCurrent()
    {
        QFETCH(QString, clientOrigin);
        QFETCH(QString, clientVersion);
        QFETCH(QString, platform);
        QFETCH(int, secondsLater);
        QFETCH(QString, expected);
        Json payload = validPayload();
        // The payload has to be a real Android one, with its own package type. Otherwise
        // releaseFrom would refuse it before _requireCurrent is reached.
        if (platform == "android")
            payload =
                edited(payload, "", "{\"platform\": \"android\", \"url\": \"https://updates.example.com:8443/a.apk\"}");
        // Verified at the fixed time and with the fixed origin and version, so the release is
        // valid when made. The row's differences enter later, through the client and its clock.
        const SoftwareUpdateRelease release = releaseFrom(payload, platform);
        ManualClock clock(now.addSecs(secondsLater));
        const SoftwareUpdateClient client(clock, clientOrigin, test::TestSigner::publicKeyText(), clientVersion);
        // Stays empty when nothing is thrown, and that is what the rows for a usable release
        // expect.
        QString outcome;
        try {
            client._requireCurrent(release);
        } catch (const SoftwareUpdateFailure &failure) {
            outcome = failure.message;
        }
        QCOMPARE(outcome, expected);
    }
};

// Defines main with a QCoreApplication and no windows. The generated file included below supplies
// the meta-object code that Qt Test uses to find the slots, as the class is declared in a source
// file.
QTEST_GUILESS_MAIN(ReleaseVerificationTest)
#include "test_release_verification.moc"
