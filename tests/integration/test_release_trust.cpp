// What a build without the demo option trusts: the system roots and its own
// controller origin, and nothing a user or another program can put in the
// environment widens that. The variables below are the ones OpenSSL, curl
// and a careless reading of this client's own build settings would take; a
// CA and an origin they name must still be refused.
#include <run_task.h>
#include <scripted_controller.h>
#include <signed_in_client.h>
#include <test_ca.h>

#include <manual_clock.h>
#include <support/http_client.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/x509.h>

#include <memory>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

class TestReleaseTrust : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    // The test CA as a bundle file and as a hashed directory, the two forms
    // OpenSSL reads from its variables.
    void offerTestCaThroughEnvironment()
    {
        const QSslCertificate ca = TestCertificateAuthority::instance().ca;
        const QString bundle = m_folder.filePath(QStringLiteral("ca.pem"));
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(ca.toPem()) > 0);
        file.close();
        const QByteArray der = ca.toDer();
        const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
        X509 *certificate = d2i_X509(nullptr, &bytes, der.size());
        QVERIFY(certificate);
        const QString hashed = QStringLiteral("%1.0").arg(X509_subject_name_hash(certificate), 8, 16, QLatin1Char('0'));
        X509_free(certificate);
        QVERIFY(QFile::copy(bundle, m_folder.filePath(hashed)));
        for (const char *variable : {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "REQUESTS_CA_BUNDLE"})
            qputenv(variable, QFile::encodeName(bundle));
        qputenv("SSL_CERT_DIR", QFile::encodeName(m_folder.path()));
    }

private slots:
    // Before any TLS library reads its configuration.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        offerTestCaThroughEnvironment();
        HttpClient::trustBuildAuthority();
    }

    void theClientsTransportRefusesACaOnlyTheEnvironmentNames()
    {
        TestHttpsServer server;
        server.setHandler([](const RecordedRequest &) { return ScriptedResponse::json(200, "{}"); });
        HttpClient client(systemClock());

        const auto exchange = client.start(HttpRequest{"GET", QUrl(server.origin() + "/x"), {}, {}});
        try {
            runTask(exchange->waitForHead(5s, 5s));
            QFAIL("the handshake succeeded");
        } catch (const HttpTransportError &failure) {
            QCOMPARE(failure.kind, HttpTransportError::Kind::tls);
        }
        QCOMPARE(server.requestCount(), 0);
    }

    // The probes' tunnels use Qt's own TLS sockets with the default
    // configuration.
    void qtSocketsRefuseIt()
    {
        TestHttpsServer server;
        server.setHandler([](const RecordedRequest &) { return ScriptedResponse::json(200, "{}"); });
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(server.origin() + "/x"))));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);

        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(server.requestCount(), 0);
        QVERIFY(!QSslConfiguration::defaultConfiguration().caCertificates().contains(
            TestCertificateAuthority::instance().ca));
    }

    // A client state built as the app builds it (no origin given) signs in at
    // the build's origin, never at one the environment names.
    void theClientStateIgnoresAnOriginFromTheEnvironment()
    {
        trustTestCertificateAuthority(); // were it asked, this controller would answer
        ScriptedController controller;
        controller.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
        for (const char *variable : {"TAVRIN_CONTROLLER_ORIGIN", "TAVRIN_ORIGIN", "CONTROLLER_ORIGIN"})
            qputenv(variable, controller.origin().toUtf8());
        SignedInClient client(controller, LifecycleState::resumed, SignedInClient::Start::now, {},
                              [](VpnStateDependencies &dependencies) {
                                  dependencies.controllerOrigin.clear();
                                  dependencies.verificationKey.clear();
                              });

        client.signIn();

        QVERIFY(!client.state->session().signedIn());
        QCOMPARE(controller.count("/v1/auth/login"), 0);
    }
};

QTEST_MAIN(TestReleaseTrust)
#include "test_release_trust.moc"
