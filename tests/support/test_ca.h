#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

#include <memory>

class QSslServer;

namespace tavrin::test {

// A throw-away certificate authority made in memory on first use, so the
// loopback fixtures can speak real, verified TLS without any files on disk.
// The server certificate names IP:127.0.0.1 and DNS:localhost and is valid
// from yesterday for 30 days.
struct TestCertificateAuthority {
    QSslCertificate ca;
    QSslCertificate serverCertificate;
    QSslKey serverKey;

    static const TestCertificateAuthority &instance();
};

// A server's certificate and key.
struct ServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

enum class Issuer {
    testAuthority,    // the CA above, which trustTestCertificateAuthority() trusts
    unknownAuthority, // another throw-away CA that no client trusts
};

// A fresh server certificate naming IP:127.0.0.1, DNS:localhost and
// `dnsNames`, valid like the one above.
ServerIdentity issueServerIdentity(const QStringList &dnsNames, Issuer issuer = Issuer::testAuthority);

// Makes the authority that Issuer::testAuthority names this certificate and
// its private key (PEM) in place of a throw-away one. Call it before anything
// issues or trusts a certificate: the demo uses the CA its build trusts.
void adoptTestCertificateAuthority(const QByteArray &certificatePem, const QByteArray &keyPem);

// A listener that speaks TLS as `identity`, asks clients for no certificate
// and offers only HTTP/1.1, so a client that would like HTTP/2 falls back to
// it. Not yet listening.
std::unique_ptr<QSslServer> makeTlsListener(const ServerIdentity &identity);

// Makes every client connection of this test process trust the test CA, in
// addition to the system roots. Peer verification stays on.
void trustTestCertificateAuthority();

} // namespace tavrin::test
