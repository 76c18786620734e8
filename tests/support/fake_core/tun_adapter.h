#pragma once

#include <nlohmann/json.hpp>

#include <QString>

namespace tavrin::test {

struct RunScript;

// The real tun adapter a TUN inbound asks for, made the way the core makes
// one: under the configured name (an alternative name of the link, since a
// kernel name holds only 15 bytes), with the configured gateway addresses,
// up, and holding the default routes 0/1, 128/1, ::/1 and 8000::/1. Only
// inside the namespaces of run-route-namespace (TAVRIN_NETNS_NODE_PID set),
// where the suite holds CAP_NET_ADMIN. The adapter goes with the process,
// unless the script leaves it up.
class TunAdapter {
public:
    TunAdapter() = default;
    ~TunAdapter();
    TunAdapter(const TunAdapter &) = delete;
    TunAdapter &operator=(const TunAdapter &) = delete;

    // Creates the adapter `inbound` (a TUN inbound) describes; false when
    // the kernel refused any step.
    bool open(const nlohmann::json &inbound, const RunScript &script);

private:
    // Leaves a process holding the adapter that ends once the adapter was
    // taken down, or after a minute.
    void leaveUp() const;

    [[maybe_unused]] int m_descriptor = -1; // unused where no adapter is made
    QString m_kernelName;
};

} // namespace tavrin::test
