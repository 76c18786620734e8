#pragma once

#include <QStringView>

#include <optional>

namespace tavrin {

// A client version "major.minor.patch+build": 1 to 8 ASCII digits for each
// of the first three numbers, 1 to 10 for the build number.
struct ReleaseVersion {
    quint64 major = 0;
    quint64 minor = 0;
    quint64 patch = 0;
    quint64 build = 0;

    // The version `text` spells, or none when it does not have that form
    // exactly (no spaces, no sign, no other digits than ASCII).
    static std::optional<ReleaseVersion> parse(QStringView text);
};

// True when `candidate` may replace `current`: it raises the build number
// and does not lower major.minor.patch.
bool isNewerRelease(const ReleaseVersion &candidate, const ReleaseVersion &current);

} // namespace tavrin
