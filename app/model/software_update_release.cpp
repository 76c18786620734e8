/*
 * Admits release metadata only as a whole: `create` checks the fields together, then either moves
 * them into an immutable value or throws, so callers never hold a partly checked release.
 */
#include "software_update_release.h"

#include "https_url.h"
#include "release_version.h"
#include <model/failures/software_update_failure.h>
#include <model/texts/update_texts.h>

#include <QRegularExpression>

namespace tavrin {
namespace {

bool isDigest(const QString &text)
{
    // Lower case only: the digest is compared as text later on.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    return pattern.match(text).hasMatch();
}

} // namespace

SoftwareUpdateRelease SoftwareUpdateRelease::create(Fields fields)
{
    // All the rules share one failure text, so the exception does not tell which field was
    // refused.
    const bool valid = isHttpsUrl(fields.source) && !fields.platform.isEmpty() && ReleaseVersion::parse(fields.version)
        && fields.url.isValid() && (fields.sha256.isEmpty() || isDigest(fields.sha256)) && fields.size >= 0
        && fields.expiresAt.isValid() && fields.notes.size() <= maxNotesLength;
    if (!valid)
        throw SoftwareUpdateFailure(updateMetadataInvalidText());
    return SoftwareUpdateRelease(std::move(fields));
}

} // namespace tavrin
