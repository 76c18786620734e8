#pragma once

#include <support/clock.h>

#include <QString>

#include <stdexcept>

namespace tavrin {

// A probe's hard deadline passed before it finished. Callers tell it apart
// from the transport's own stage limits (HttpTimeout), which a connection
// limit raises while the deadline still runs.
struct ProbeTimeout : std::runtime_error {
    explicit ProbeTimeout(Milliseconds limit)
        : std::runtime_error("HTTPS probe timed out"), message(QStringLiteral("HTTPS probe timed out")), limit(limit)
    {
    }
    QString message;
    Milliseconds limit;
};

} // namespace tavrin
