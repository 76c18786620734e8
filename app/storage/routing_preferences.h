#pragma once

#include <model/routing_policy.h>

#include <QByteArray>
#include <QCoroTask>

namespace tavrin {

// The routing policy is kept in "windows-routing.json" in the storage
// directory. Files of the first release have no preset and read as `custom`.

// The stored policy, or the default policy when there is no file. Fails with
// StorageFailure when the file cannot be read and with FormatFailure when it
// is too large, damaged, of an unknown version or preset, or holds lists the
// editor would refuse.
QCoro::Task<RoutingPolicy> loadRoutingPolicy();

// Replaces the file so that a reader sees either the old or the whole new
// policy. Fails with StorageFailure.
QCoro::Task<void> writeRoutingPolicy(RoutingPolicy policy);

// The file's content, and back; pure, for the two above and for the fuzzer.
// A policy that `parse` accepted always encodes within `routingPolicyFileLimit`.
inline constexpr qsizetype routingPolicyFileLimit = 160000;
QByteArray encodeRoutingPolicy(const RoutingPolicy &policy);
RoutingPolicy decodeRoutingPolicy(const QByteArray &content); // throws FormatFailure

} // namespace tavrin
