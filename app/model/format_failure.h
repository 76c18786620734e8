#pragma once

#include <QString>

#include <stdexcept>

namespace tavrin {

// Controller data that does not decode. The message names the offending
// member; the user is shown one generic text instead.
class FormatFailure : public std::runtime_error {
public:
    explicit FormatFailure(QString message) : std::runtime_error(message.toStdString()), message(std::move(message)) {}

    QString message;
};

} // namespace tavrin
