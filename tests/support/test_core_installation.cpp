#include "test_core_installation.h"

#include <core/xray/core_adapter.h>

#include <QDir>
#include <QFile>

#include <openssl/evp.h>

#include <stdexcept>

namespace tavrin::test {
namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // write returns the number of bytes taken or -1, so one comparison catches both an error and a
    // short write.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("TestCoreInstallation: cannot write " + path.toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("TestCoreInstallation: cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

TestCoreInstallation::TestCoreInstallation()
{
    const QString core = executable();
    // The order matters: the directory must exist before the copy, and the copy before its
    // permissions are extended.
    if (!m_directory.isValid() || !QFile::copy(QStringLiteral(TAVRIN_FAKE_CORE_PROGRAM), core)
        || !QFile::setPermissions(core, QFile::permissions(core) | QFile::ExeOwner))
        throw std::runtime_error("TestCoreInstallation: cannot install the stand-in core");
    writeFile(pathOf(QString::fromLatin1(coreGeoipFile)), "test geoip database\n");
    writeFile(pathOf(QString::fromLatin1(coreGeositeFile)), "test geosite database\n");
    writeFile(pathOf(QString::fromLatin1(wintunLibraryFile)), "test wintun library\n");
}

QString TestCoreInstallation::executable() const
{
    return pathOf(QString::fromLatin1(coreExecutableFile));
}

QString TestCoreInstallation::sha256Of(const QString &fileName) const
{
    const QByteArray content = readFile(pathOf(fileName));
    // Sized for the largest digest OpenSSL offers; SHA-256 sets length to 32, which gives 64
    // hexadecimal characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(content.constData(), static_cast<size_t>(content.size()), digest, &length, EVP_sha256(), nullptr)
        != 1)
        throw std::runtime_error("TestCoreInstallation: SHA-256 failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex());
}

void TestCoreInstallation::remove(const QString &fileName) const
{
    if (!QFile::remove(pathOf(fileName)))
        throw std::runtime_error("TestCoreInstallation: cannot remove " + fileName.toStdString());
}

void TestCoreInstallation::flipByte(const QString &fileName, qint64 offset) const
{
    QByteArray content = readFile(pathOf(fileName));
    // An empty file has no valid offset, so even the default of 0 throws for it.
    if (offset < 0 || offset >= content.size())
        throw std::out_of_range("TestCoreInstallation: no byte at that offset");
    // Inverting all eight bits is sure to change the byte: 't' (0x74) becomes 0x8b. A second flip
    // at the same offset restores the file.
    content[offset] = static_cast<char>(~content[offset]);
    writeFile(pathOf(fileName), content);
}

QString TestCoreInstallation::pathOf(const QString &fileName) const
{
    return QDir(m_directory.path()).filePath(fileName);
}

} // namespace tavrin::test
