#include "tun_adapter.h"

// A Windows stand-in core makes no tun adapter: the adapter tests run only in
// the Linux namespace suite, so a TUN inbound is refused here.
namespace tavrin::test {

TunAdapter::~TunAdapter() = default;

bool TunAdapter::open(const nlohmann::json &, const RunScript &)
{
    return false;
}

void TunAdapter::leaveUp() const
{
}

} // namespace tavrin::test
