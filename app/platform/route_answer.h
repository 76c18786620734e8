#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tavrin::platform {

// The adapter through which the system would send a packet to an address.
class RouteInterface {
public:
    // `guid` is the adapter's interface GUID as text, `name` its alias.
    static RouteInterface create(std::string guid, std::u16string name, bool hardware, bool up)
    {
        return RouteInterface(std::move(guid), std::move(name), hardware && up, up);
    }

    const std::string &guid() const { return m_guid; }
    const std::u16string &name() const { return m_name; }
    // A hardware interface whose operational status is up.
    bool physicalUp() const { return m_physicalUp; }
    bool up() const { return m_up; }

    friend bool operator==(const RouteInterface &, const RouteInterface &) = default;

private:
    RouteInterface(std::string guid, std::u16string name, bool physicalUp, bool up)
        : m_guid(std::move(guid)), m_name(std::move(name)), m_physicalUp(physicalUp), m_up(up)
    {
    }

    std::string m_guid;
    std::u16string m_name;
    bool m_physicalUp;
    bool m_up;
};

// The system's answer to "which adapter reaches this address": an adapter,
// or the statement that there is no route at all.
class RouteAnswer {
public:
    static RouteAnswer withoutRoute() { return RouteAnswer(std::nullopt); }
    static RouteAnswer through(RouteInterface adapter) { return RouteAnswer(std::move(adapter)); }

    // Named "adapter": windows.h defines "interface" as a macro.
    const std::optional<RouteInterface> &adapter() const { return m_adapter; }
    bool noRoute() const { return !m_adapter.has_value(); }

    friend bool operator==(const RouteAnswer &, const RouteAnswer &) = default;

private:
    explicit RouteAnswer(std::optional<RouteInterface> adapter) : m_adapter(std::move(adapter)) {}

    std::optional<RouteInterface> m_adapter;
};

} // namespace tavrin::platform
