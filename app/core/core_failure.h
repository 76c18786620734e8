#pragma once

#include <QString>

#include <stdexcept>

namespace tavrin {

// A failure to prepare, start or verify the proxy core, with the Chinese
// text the user sees. `exitFailure` is true only when the exit verification
// through the node failed.
class CoreFailure : public std::runtime_error {
public:
    explicit CoreFailure(QString message, bool exitFailure = false)
        : std::runtime_error(message.toStdString()), message(std::move(message)), exitFailure(exitFailure)
    {
    }

    QString message;
    bool exitFailure;
};

} // namespace tavrin
