/*
 * Reads the demo's certificate and keys from a folder fixed at compile time, hands them to the
 * test fixtures, and clears the home folder for a run.
 */
#include "demo_setup.h"

#include <test_ca.h>
#include <test_signer.h>

#include <QDir>
#include <QFile>

#include <stdexcept>
#include <string>

namespace tavrin::demo {

QByteArray readDemoMaterial(const char *name)
{
    QFile file(QDir(QStringLiteral(TAVRIN_DEMO_MATERIAL_DIR)).filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("demo material missing: ") + name + " (configure with the demo preset)");
    return file.readAll();
}

void adoptDemoMaterial()
{
    test::adoptTestCertificateAuthority(readDemoMaterial("demo-ca.pem"), readDemoMaterial("demo-ca.key"));
    test::TestSigner::adoptKey(readDemoMaterial("demo-signing.key"));
    test::trustTestCertificateAuthority();
}

QString freshDemoHome(const QString &path)
{
    QDir home(path);
    // A missing folder skips the removal and is simply made; an existing one loses everything
    // below it, so pass only a path the demo owns.
    if (home.exists() && !home.removeRecursively())
        throw std::runtime_error("cannot empty " + home.path().toStdString());
    QDir().mkpath(home.path());
    return home.path();
}

} // namespace tavrin::demo
