#include "release_version.h"

#include <QRegularExpression>

#include <tuple>

namespace tavrin {

std::optional<ReleaseVersion> ReleaseVersion::parse(QStringView text)
{
    // [0-9] rather than \d, which would also take other scripts' digits.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,8})\\.([0-9]{1,8})\\.([0-9]{1,8})\\+([0-9]{1,10})")));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.capturedView(group).toULongLong(); };
    return ReleaseVersion{number(1), number(2), number(3), number(4)};
}

bool isNewerRelease(const ReleaseVersion &candidate, const ReleaseVersion &current)
{
    // A release must raise the build number; the three-part version may stay
    // but never go back, so a rebuild of an older line is not offered.
    if (candidate.build <= current.build)
        return false;
    return std::tie(candidate.major, candidate.minor, candidate.patch)
        >= std::tie(current.major, current.minor, current.patch);
}

} // namespace tavrin
