#pragma once

#include <QString>

#include <stdexcept>

namespace tavrin {

// Every failure the client names to the user derives from this: the screens
// show `userMessage()` and need not know which layer failed. `what()` keeps
// the failure's own detail for logs and tests.
class UserFailure : public std::runtime_error {
public:
    // The text the user is shown for this failure.
    virtual QString userMessage() const = 0;

protected:
    explicit UserFailure(const QString &detail) : std::runtime_error(detail.toStdString()) {}
};

} // namespace tavrin
