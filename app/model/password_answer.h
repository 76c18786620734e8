#pragma once

#include <nlohmann/json.hpp>

namespace tavrin {

// Throws ApiFailure unless the controller's answer to a password change has
// "ok" equal to the JSON value true: anything less leaves the user unsure
// which password is now in force, so it is not taken as success.
void requirePasswordChanged(const nlohmann::ordered_json &answer);

} // namespace tavrin
