#pragma once

#include "user_failure.h"
#include <model/texts/grant_texts.h>

#include <QString>

#include <optional>

namespace tavrin {

// A failure of a controller call, carrying the Chinese text the user sees and
// the HTTP status when one was received.
class ApiFailure : public UserFailure {
public:
    explicit ApiFailure(QString message, std::optional<int> status = std::nullopt)
        : UserFailure(message), message(std::move(message)), status(status)
    {
    }

    QString userMessage() const override { return message; }

    QString message;
    std::optional<int> status;
};

// A timeout, refused or broken connection, or broken HTTP exchange. Reads and
// grant requests try these once more.
class TransientTransportFailure : public ApiFailure {
public:
    explicit TransientTransportFailure(QString message) : ApiFailure(std::move(message)) {}
};

// Failures that a read or a grant request tries once more: a broken
// transport, or a status saying the controller is briefly unavailable.
inline bool isRetriedTransport(const ApiFailure &failure)
{
    return dynamic_cast<const TransientTransportFailure *>(&failure) || failure.status == 408 || failure.status == 502
        || failure.status == 503 || failure.status == 504;
}

// The node is still installing this device's credential; the grant request
// waits and asks again.
class CredentialPending : public ApiFailure {
public:
    CredentialPending() : ApiFailure(credentialPreparingText(), 409) {}
};

} // namespace tavrin
