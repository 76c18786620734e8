#pragma once

#include <QString>

#include <optional>

namespace tavrin {

// The physical network adapter through which a node is reached: its alias
// and its interface GUID (with or without braces, as the system wrote it).
// The core's outbound connection is bound to it by name.
class PhysicalInterface {
public:
    // None unless `name` is a usable adapter name and `guid` looks like an
    // interface GUID.
    static std::optional<PhysicalInterface> create(const QString &name, const QString &guid);

    // A name the client accepts from the system: 1 to
    // platform::longestAdapterName UTF-16 units without line breaks, which
    // could split the PowerShell environment or the core configuration.
    static bool isValidName(const QString &name);

    const QString &name() const { return m_name; }
    const QString &guid() const { return m_guid; }

    friend bool operator==(const PhysicalInterface &, const PhysicalInterface &) = default;

private:
    PhysicalInterface(QString name, QString guid) : m_name(std::move(name)), m_guid(std::move(guid)) {}

    QString m_name;
    QString m_guid;
};

// The client's own running TUN adapter and the physical interface its
// connection was bound to.
class OwnedTun {
public:
    // None unless `name` is a valid adapter name.
    static std::optional<OwnedTun> create(const QString &name, PhysicalInterface physical);

    const QString &name() const { return m_name; }
    const PhysicalInterface &physical() const { return m_physical; }

private:
    OwnedTun(QString name, PhysicalInterface physical) : m_name(std::move(name)), m_physical(std::move(physical)) {}

    QString m_name;
    PhysicalInterface m_physical;
};

} // namespace tavrin
