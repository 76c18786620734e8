#pragma once

#include "user_failure.h"

#include <QString>

namespace tavrin {

// The one failure of the software update: `message` is the text the update
// screens show as it stands.
class SoftwareUpdateFailure : public UserFailure {
public:
    explicit SoftwareUpdateFailure(QString message) : UserFailure(message), message(std::move(message)) {}

    QString userMessage() const override { return message; }

    QString message;
};

} // namespace tavrin
