#pragma once

#include <QString>

#include <stdexcept>

namespace tavrin {

// A file-system failure of one of the client's stores.
class StorageFailure : public std::runtime_error {
public:
    explicit StorageFailure(QString message) : std::runtime_error(message.toStdString()), message(std::move(message)) {}

    QString message;
};

} // namespace tavrin
