#pragma once

#include "usage.h"

#include <optional>

namespace tavrin {

// Whether the account has used its whole monthly quota; an account without
// a quota, or without known usage, never has.
bool accountQuotaUsedUp(const std::optional<Usage> &usage);

} // namespace tavrin
