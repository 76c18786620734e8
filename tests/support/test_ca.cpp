#include "test_ca.h"

#include <support/http_client.h>

#include <QSslConfiguration>
#include <QSslServer>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavrin::test {
namespace {

constexpr long oneDay = 24 * 60 * 60;

struct OpenSslFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(X509 *certificate) const { X509_free(certificate); }
    void operator()(X509_EXTENSION *extension) const { X509_EXTENSION_free(extension); }
    void operator()(BIO *bio) const { BIO_free(bio); }
    void operator()(BIGNUM *number) const { BN_free(number); }
};

using Key = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using Certificate = std::unique_ptr<X509, OpenSslFree>;

// OpenSSL calls report success in different ways (1, a positive size, a non-null pointer), so
// callers reduce the result to a bool and a failure becomes an exception here.
void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

Key makeKey()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    require(key != nullptr, "EC key generation");
    return key;
}

// A random positive 127-bit serial: two certificates from the same issuer
// must never share one, or TLS libraries reject the chain.
void setRandomSerial(X509 *certificate)
{
    unsigned char bytes[16];
    require(RAND_bytes(bytes, sizeof bytes) == 1, "serial generation");
    // BN_bin2bn reads the bytes as big-endian, so bytes[0] holds the top bit. Turning 0xff into
    // 0x7f, for example, means the DER integer needs no leading zero byte and fits in 16 bytes.
    bytes[0] &= 0x7f;
    std::unique_ptr<BIGNUM, OpenSslFree> number(BN_bin2bn(bytes, sizeof bytes, nullptr));
    // The number is written into the serial object the certificate already owns, so only the
    // BIGNUM needs freeing.
    require(number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)), "serial");
}

void setCommonName(X509_NAME *name, const char *commonName)
{
    const auto *text = reinterpret_cast<const unsigned char *>(commonName);
    // The first -1 lets OpenSSL measure the string itself; the last two arguments append the entry
    // as a new component of the name.
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, text, -1, -1, 0) == 1, "subject name");
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, OpenSslFree> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension && X509_add_ext(certificate, extension.get(), -1) == 1, value);
}

// The fields every certificate here shares; `issuer` is null for the
// self-signed root, which then names and signs itself.
Certificate makeBareCertificate(const char *commonName, EVP_PKEY *key, X509 *issuer)
{
    Certificate certificate(X509_new());
    require(certificate != nullptr, "X509_new");
    require(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");
    setRandomSerial(certificate.get());
    setCommonName(X509_get_subject_name(certificate.get()), commonName);
    // The root copies its issuer name from its own subject, which is why the common name has to be
    // set before this point.
    X509_NAME *issuerName = issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(certificate.get());
    require(X509_set_issuer_name(certificate.get(), issuerName) == 1, "issuer name");
    // Back-dated a day so clock skew between the test and the TLS stack never
    // makes a fresh certificate "not yet valid".
    require(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -oneDay) != nullptr, "notBefore");
    // Both offsets count from now, so one day back and 29 days ahead give a validity of 30 days.
    require(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 29 * oneDay) != nullptr, "notAfter");
    require(X509_set_pubkey(certificate.get(), key) == 1, "public key");
    return certificate;
}

// Must be the last change to a certificate: the signature covers the names, dates, key and
// extensions, and a later edit would invalidate it. X509_sign returns the signature's size, hence
// the test for a positive number.
void sign(X509 *certificate, EVP_PKEY *issuerKey)
{
    require(X509_sign(certificate, issuerKey, EVP_sha256()) > 0, "signing");
}

Certificate makeRootCertificate(EVP_PKEY *key)
{
    Certificate root = makeBareCertificate("Tavrin Test CA", key, nullptr);
    addExtension(root.get(), root.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(root.get(), root.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Server certificates point back to this identifier through their authority key identifier.
    addExtension(root.get(), root.get(), NID_subject_key_identifier, "hash");
    sign(root.get(), key);
    return root;
}

Certificate makeServerCertificate(EVP_PKEY *key, X509 *root, EVP_PKEY *rootKey, const QStringList &dnsNames)
{
    Certificate server = makeBareCertificate("localhost", key, root);
    addExtension(server.get(), root, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), root, NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), root, NID_ext_key_usage, "serverAuth");
    QByteArray names = "IP:127.0.0.1,DNS:localhost";
    for (const QString &name : dnsNames)
        names += ",DNS:" + name.toUtf8();
    addExtension(server.get(), root, NID_subject_alt_name, names.constData());
    addExtension(server.get(), root, NID_subject_key_identifier, "hash");
    // With "always", adding the extension fails if the root has no subject key identifier, so an
    // adopted root needs one too.
    addExtension(server.get(), root, NID_authority_key_identifier, "keyid:always");
    sign(server.get(), rootKey);
    return server;
}

template<typename WritePem>
QByteArray toPem(WritePem write)
{
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
    require(bio && write(bio.get()) == 1, "PEM encoding");
    char *data = nullptr;
    // BIO_get_mem_data only points into the BIO's own memory; the QByteArray built from it makes
    // the copy that outlives the BIO.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

QSslCertificate toQt(X509 *certificate)
{
    QSslCertificate result(toPem([certificate](BIO *bio) { return PEM_write_bio_X509(bio, certificate); }));
    require(!result.isNull(), "QSslCertificate import");
    return result;
}

QSslKey toQt(EVP_PKEY *key)
{
    const QByteArray pem =
        toPem([key](BIO *bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    QSslKey result(pem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    require(!result.isNull(), "QSslKey import");
    return result;
}

// A root and its key, kept to issue more server certificates.
struct Root {
    // Declared before the certificate because members are initialised in this order and the
    // certificate is made from the key. When both are supplied, as in adoption, neither
    // initialiser runs.
    Key key = makeKey();
    Certificate certificate = makeRootCertificate(key.get());
};

std::optional<Root> &adoptedRoot()
{
    static std::optional<Root> root;
    return root;
}

// The unknown root is generated on the first call whichever issuer is asked for. The trusted root
// is generated only if a call for it finds nothing adopted.
const Root &rootOf(Issuer issuer)
{
    static const Root unknown;
    if (issuer == Issuer::unknownAuthority)
        return unknown;
    if (adoptedRoot())
        return *adoptedRoot();
    static const Root trusted;
    return trusted;
}

template<typename ReadPem>
auto fromPem(const QByteArray &pem, ReadPem read)
{
    // The BIO reads straight from the bytes of pem without copying them, so the reading has to
    // finish before this function returns.
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    require(bio != nullptr, "PEM buffer");
    return read(bio.get());
}

} // namespace

const TestCertificateAuthority &TestCertificateAuthority::instance()
{
    // The static is initialised once. The server certificate and the CA both come from the
    // testAuthority root, so the one verifies against the other.
    static const TestCertificateAuthority authority = [] {
        const ServerIdentity server = issueServerIdentity({});
        return TestCertificateAuthority{toQt(rootOf(Issuer::testAuthority).certificate.get()), server.certificate,
                                        server.key};
    }();
    return authority;
}

ServerIdentity issueServerIdentity(const QStringList &dnsNames, Issuer issuer)
{
    const Root &root = rootOf(issuer);
    const Key serverKey = makeKey();
    const Certificate server = makeServerCertificate(serverKey.get(), root.certificate.get(), root.key.get(), dnsNames);
    return {toQt(server.get()), toQt(serverKey.get())};
}

void adoptTestCertificateAuthority(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    Key key(fromPem(keyPem, [](BIO *bio) { return PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr); }));
    Certificate certificate(
        fromPem(certificatePem, [](BIO *bio) { return PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); }));
    // Checked before anything is stored: if either PEM text does not parse, or the key does not
    // belong to the certificate, the authority in use stays as it was.
    require(key && certificate && X509_check_private_key(certificate.get(), key.get()) == 1, "adopting the CA");
    adoptedRoot().emplace(Root{std::move(key), std::move(certificate)});
}

void trustTestCertificateAuthority()
{
    // Calling instance() here also fixes the authority for the rest of the process.
    HttpClient::trustAuthorityForTests(TestCertificateAuthority::instance().ca.toPem());
}

std::unique_ptr<QSslServer> makeTlsListener(const ServerIdentity &identity)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    auto listener = std::make_unique<QSslServer>();
    listener->setSslConfiguration(configuration);
    return listener;
}

} // namespace tavrin::test
