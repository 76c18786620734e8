#include "signed_release.h"

#include "test_signer.h"

#include <stdexcept>

namespace tavrin::test {

using Json = nlohmann::ordered_json;

Json releasePayload(const QString &origin, const QString &version, const QDateTime &now)
{
    Json payload = Json::object();
    payload["kind"] = "quorvel-vpn-client-release-v1";
    payload["platform"] = "windows-x64";
    payload["version"] = version.toStdString();
    payload["url"] =
        (origin + QStringLiteral("/downloads/tavrin-") + version.section(u'+', 0, 0) + QStringLiteral(".zip"))
            .toStdString();
    payload["sha256"] = std::string(64, 'a');
    payload["size"] = 1048576;
    payload["issued_at"] = now.addSecs(-60).toUTC().toString(Qt::ISODate).toStdString();
    payload["expires_at"] = now.addDays(7).toUTC().toString(Qt::ISODate).toStdString();
    payload["notes"] = "Faster node tests.";
    return payload;
}

QByteArray signedReleaseMetadata(const QByteArray &payload, std::optional<QByteArray> signature,
                                 std::optional<qsizetype> size)
{
    Json metadata = Json::object();
    metadata["signed_payload"] = urlBase64(payload).toStdString();
    metadata["signature"] = urlBase64(signature.value_or(TestSigner::sign(payload))).toStdString();
    QByteArray text = QByteArray::fromStdString(metadata.dump());
    if (size) {
        if (*size < text.size())
            throw std::invalid_argument("signed release: the metadata is longer than the requested size");
        text.append(*size - text.size(), ' ');
    }
    return text;
}

} // namespace tavrin::test
