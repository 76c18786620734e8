/*
 * Tells whether usage has reached a quota above zero; equality counts.
 */
#include "account_quota.h"

namespace tavrin {

bool accountQuotaUsedUp(const std::optional<Usage> &usage)
{
    return usage && usage->quotaBytes && *usage->quotaBytes > 0 && usage->usedBytes >= *usage->quotaBytes;
}

} // namespace tavrin
