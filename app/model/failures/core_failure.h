#pragma once

#include "user_failure.h"

#include <QString>

namespace tavrin {

// A failure to prepare, start or verify the proxy core, with the Chinese
// text the user sees. `exitFailure` is true only when the exit verification
// through the node failed.
class CoreFailure : public UserFailure {
public:
    explicit CoreFailure(QString message, bool exitFailure = false)
        : UserFailure(message), message(std::move(message)), exitFailure(exitFailure)
    {
    }

    QString userMessage() const override { return message; }

    QString message;
    bool exitFailure;
};

} // namespace tavrin
