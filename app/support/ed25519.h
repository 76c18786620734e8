#pragma once

#include <QByteArray>

namespace tavrin {

// True only when `signature64` is a valid Ed25519 signature (RFC 8032) of
// `message` under the raw 32-byte `publicKey32`. Any wrong size, malformed
// key or failure inside the crypto library counts as "not verified".
bool verifyEd25519(const QByteArray &publicKey32, const QByteArray &message, const QByteArray &signature64);

// True when `publicKey32` is 32 bytes that can only be a proper Ed25519 key:
// its y coordinate is below the field prime and it is none of the points of
// small order, under which forged signatures verify.
bool isStrongEd25519PublicKey(const QByteArray &publicKey32);

} // namespace tavrin
