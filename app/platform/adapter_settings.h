#pragma once

#include <cstddef>
#include <optional>

namespace tavrin::platform {

// The longest adapter name, in UTF-16 units, that the client inspects or
// binds a connection to; one rule for the native inspection, its stand-in
// and the names the route resolution accepts.
inline constexpr std::size_t longestAdapterName = 128;

enum class AdapterStatus { missing, up, down };

// What the network stack says about one adapter, found by its name. Plain
// C++: the Windows side is cross-compiled without Qt.
class AdapterSettings {
public:
    // No adapter of that name exists.
    static AdapterSettings missing() { return AdapterSettings(AdapterStatus::missing, std::nullopt); }
    // The adapter exists but does not pass traffic.
    static AdapterSettings down() { return AdapterSettings(AdapterStatus::down, std::nullopt); }
    // The adapter passes traffic. `safe` is known only when its IP settings
    // were inspected and at least one IP family is configured on it.
    static AdapterSettings up(std::optional<bool> safe) { return AdapterSettings(AdapterStatus::up, safe); }

    AdapterStatus status() const { return m_status; }
    // True when no configured IP family forwards or sends from other
    // interfaces' addresses; false when one does; none when not known.
    std::optional<bool> safe() const { return m_safe; }

    friend bool operator==(const AdapterSettings &, const AdapterSettings &) = default;

private:
    AdapterSettings(AdapterStatus status, std::optional<bool> safe) : m_status(status), m_safe(safe) {}

    AdapterStatus m_status;
    std::optional<bool> m_safe;
};

} // namespace tavrin::platform
