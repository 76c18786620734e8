#pragma once

#include "user_failure.h"
#include <model/texts/failure_texts.h>

#include <QString>

namespace tavrin {

// Data that does not decode. The message names the offending member; the
// user is shown one generic text instead.
class FormatFailure : public UserFailure {
public:
    explicit FormatFailure(QString message) : UserFailure(message), message(std::move(message)) {}

    QString userMessage() const override { return malformedDataText(); }

    QString message;
};

} // namespace tavrin
