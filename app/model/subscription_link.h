#pragma once

#include "subscription_format.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace tavrin {

// The link to hand to the user from the controller's subscription answer.
// The link carries the account's secret token, so anything but the exact
// expected shape is refused with ApiFailure; a missing "url" text is a
// FormatFailure.
QString subscriptionLinkFrom(const nlohmann::ordered_json &answer, SubscriptionFormat format);

} // namespace tavrin
