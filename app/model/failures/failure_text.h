#pragma once

#include <QString>

#include <exception>

namespace tavrin {

// The text shown for any caught failure: a `UserFailure`'s user message, the
// generic failure text for anything else or for no failure.
QString failureText(const std::exception_ptr &failure);

} // namespace tavrin
