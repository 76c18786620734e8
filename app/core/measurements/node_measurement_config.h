#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace tavrin {

class ProxyProfile;

// The configuration of a node test's own core instance: the node of
// `profile` bound to the physical interface `interfaceName`, one mixed
// listener "node-measurement" on 127.0.0.1:`port`, and routing that lets
// only the exit probe and latency probe hosts (and, with `includeDownload`,
// the download test host) through to the node on TCP port 443; everything
// else is dropped. No routing policy and no statistics. Throws
// std::invalid_argument for a port outside 1-65535.
nlohmann::ordered_json nodeMeasurementConfig(const ProxyProfile &profile, int port, const QString &interfaceName,
                                             bool includeDownload);

} // namespace tavrin
