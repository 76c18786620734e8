#pragma once

#include "user_failure.h"
#include <model/texts/failure_texts.h>

#include <QString>

namespace tavrin {

// A file-system failure of one of the client's stores. The message names
// the file; the user is shown the generic text, and the callers that know
// which store failed say so in their own words.
class StorageFailure : public UserFailure {
public:
    explicit StorageFailure(QString message) : UserFailure(message), message(std::move(message)) {}

    QString userMessage() const override { return genericFailureText(); }

    QString message;
};

} // namespace tavrin
