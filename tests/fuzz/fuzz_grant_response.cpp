// Feeds arbitrary bytes to the grant response verifier twice: once as the
// whole response (exercising the readers and the signature gate), and once as
// the signed payload of a response that this fuzzer signs itself, so that the
// manifest comparison and every check of ProxyProfile::fromJson are reached
// as well. Only the client's own failures are expected; anything else that
// escapes, and any crash, is a finding.
#include <api/grant_verification.h>
#include <model/bounded_json.h>
#include <model/failures/api_failure.h>
#include <model/failures/format_failure.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Json = nlohmann::ordered_json;

struct OpenSslFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// A key pair made once per run. The fuzzer computes every signature itself,
// so the same input takes the same path whatever key this run drew.
struct Signer {
    std::unique_ptr<EVP_PKEY, OpenSslFree> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")};
    QByteArray publicKey = exportPublicKey();

    QByteArray exportPublicKey() const
    {
        QByteArray raw(32, '\0');
        size_t size = size_t(raw.size());
        if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(raw.data()), &size) != 1)
            std::abort();
        return raw;
    }

    QByteArray sign(const QByteArray &message) const
    {
        const std::unique_ptr<EVP_MD_CTX, OpenSslFree> context(EVP_MD_CTX_new());
        QByteArray signature(64, '\0');
        size_t size = size_t(signature.size());
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
            || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
                != 1) {
            std::abort();
        }
        return signature;
    }
};

const Signer &signer()
{
    static const Signer instance;
    return instance;
}

const QDateTime fixedNow(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);

std::string urlBase64(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// The input's own node or device id when it has one, so that the ownership
// check lets the fuzzer through to the deeper rules.
QString idFrom(const Json &grant, const char *key, const char *fallback)
{
    if (grant.is_object()) {
        const auto found = grant.find(key);
        if (found != grant.end() && found->is_string())
            return QString::fromStdString(found->get<std::string>());
    }
    return QString::fromLatin1(fallback);
}

void verify(const Json &response, const QString &nodeId, const QString &deviceId)
{
    try {
        tavrin::verifyGrantResponse(response, signer().publicKey, nodeId, deviceId, fixedNow);
    } catch (const tavrin::ApiFailure &) {
    } catch (const tavrin::FormatFailure &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Read the way the client reads every answer: an object, nested no deeper
    // than the shared limit.
    std::optional<Json> parsed = tavrin::json::parseBoundedObject(bytes);
    const Json none;

    if (parsed)
        verify(*parsed, QStringLiteral("node-1"), QStringLiteral("device-1"));

    Json response = Json::object();
    response["signed_payload"] = urlBase64(bytes);
    response["signature"] = urlBase64(signer().sign(bytes));
    const Json &input = parsed ? *parsed : none;
    const QString nodeId = idFrom(input, "node_id", "node-1");
    const QString deviceId = idFrom(input, "device_id", "device-1");
    if (parsed) {
        const auto expiry = parsed->find("expires_at");
        if (expiry != parsed->end() && expiry->is_string())
            response["expires_at"] = *expiry;
        response["manifest"] = std::move(*parsed);
    }
    verify(response, nodeId, deviceId);
    return 0;
}
