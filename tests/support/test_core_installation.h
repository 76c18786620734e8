#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tavrin::test {

// A core installation as the client finds it beside its executable: a
// temporary directory with the stand-in core (fake_xray) copied in as
// "xray.exe", and small distinct "geoip.dat", "geosite.dat" and
// "wintun.dll". Tests pin digests from `sha256Of` and then break files.
class TestCoreInstallation {
public:
    TestCoreInstallation();

    QString directory() const { return m_directory.path(); } // removed with this object
    QString executable() const;                              // the absolute path of "xray.exe"

    // Lower-case hexadecimal SHA-256 of the file `fileName` in the directory.
    QString sha256Of(const QString &fileName) const;
    void remove(const QString &fileName) const;
    // Inverts the byte at `offset`, so the file keeps its size but not its digest.
    void flipByte(const QString &fileName, qint64 offset = 0) const;

private:
    QString pathOf(const QString &fileName) const;

    QTemporaryDir m_directory;
};

} // namespace tavrin::test
