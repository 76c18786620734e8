#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace tavrin {

// A literal IPv4 or IPv6 address. The one strict parser of the client:
// QHostAddress alone takes short forms such as "1.2.3", which must never
// pass as an address here.
struct IpAddress {
    enum class Family { v4, v6 };
    Family family = Family::v4;
    std::array<std::uint8_t, 16> bytes{}; // IPv4 uses the first four

    // Dotted-quad IPv4 (exactly four decimal parts 0-255, no leading zeros),
    // or IPv6 in RFC 4291 text form (with "::" and an optional trailing
    // dotted quad). No zone index, no brackets, no surrounding spaces.
    static std::optional<IpAddress> parse(QStringView text);

    int byteCount() const { return family == Family::v4 ? 4 : 16; }
    // "::ffff:a.b.c.d" is the IPv4 address a.b.c.d in IPv6 clothing.
    bool isIpv4Mapped() const;
    // The IPv4 address inside an IPv4-mapped IPv6 address; itself otherwise.
    IpAddress unmapped() const;
    // Canonical text: dotted quad, or RFC 5952 IPv6.
    QString toString() const;

    friend bool operator==(const IpAddress &, const IpAddress &) = default;
};

} // namespace tavrin
