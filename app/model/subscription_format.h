#pragma once

namespace tavrin {

// The app a subscription link is meant for.
enum class SubscriptionFormat {
    shadowrocket,
    singBox,
};

} // namespace tavrin
