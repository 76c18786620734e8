#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

namespace tavrin {

// A published release that verified and is newer than the running build:
// what the download, the installation and the update screens act on. An
// immutable value, shared freely between screens.
class SoftwareUpdateRelease {
public:
    struct Fields {
        QUrl source; // the update origin the metadata came from
        QString platform;
        QString version;
        QUrl url; // where the package is downloaded from
        QString sha256;
        qint64 size = 0;
        QDateTime expiresAt; // end of validity of the signed metadata, UTC
        QString notes;
    };

    // Notes longer than this many UTF-16 code units are refused.
    static constexpr qsizetype maxNotesLength = 4000;

    // The release of `fields`, for the metadata verification only. Throws
    // SoftwareUpdateFailure with the metadata-invalid text unless the source
    // is an HTTPS address, the platform is named, the version has the
    // release form, the url is valid, sha256 is empty or 64 lower-case
    // hexadecimal digits, the size is not negative, expiresAt is a valid
    // time and the notes are at most maxNotesLength long.
    static SoftwareUpdateRelease create(Fields fields);

    const QUrl &source() const { return m_fields.source; }
    const QString &platform() const { return m_fields.platform; }
    const QString &version() const { return m_fields.version; }
    const QUrl &url() const { return m_fields.url; }
    // Empty for a link-only release (an iPhone one).
    const QString &sha256() const { return m_fields.sha256; }
    // 0 for a link-only release.
    qint64 size() const { return m_fields.size; }
    const QDateTime &expiresAt() const { return m_fields.expiresAt; }
    // Possibly empty.
    const QString &notes() const { return m_fields.notes; }

private:
    explicit SoftwareUpdateRelease(Fields fields) : m_fields(std::move(fields)) {}

    Fields m_fields;
};

} // namespace tavrin
