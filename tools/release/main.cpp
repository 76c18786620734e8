// tavrin_release: makes a release of a Windows build of the client, ready
// to publish below the update origin: the package zip and its signed
// metadata. The signing key is read from the file named on the command
// line; it never lives in the repository.
//
//   tavrin_release --build <folder> --version 0.4.18+45 --origin https://host:port
//                  --key <ed25519 key.pem> --out <folder> [--notes text] [--valid-days 30]
//
// Writes <out>/tavrin-windows-x64-<version>.zip, to be served at
// <origin>/downloads/ under that name, and <out>/windows-x64.json, the
// metadata to serve at <origin>/v1/client/releases/windows-x64.json.
#include "release_package.h"

#include <update/release_artifact.h>
#include <update/release_verification.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <iostream>

using namespace tavrin::release;

namespace {

QByteArray readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReleaseFailure(("cannot read the key file " + path).toStdString());
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw ReleaseFailure(("cannot write " + path).toStdString());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes a signed release of a Windows build of the client."));
    parser.addHelpOption();
    const QCommandLineOption build(QStringLiteral("build"), QStringLiteral("The build folder to package."),
                                   QStringLiteral("folder"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("The release's version."),
                                     QStringLiteral("version"));
    const QCommandLineOption origin(QStringLiteral("origin"), QStringLiteral("The update origin."),
                                    QStringLiteral("origin"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("The Ed25519 private key file (PEM)."),
                                 QStringLiteral("file"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Where the release is written."),
                                 QStringLiteral("folder"));
    const QCommandLineOption notes(QStringLiteral("notes"), QStringLiteral("The release notes."),
                                   QStringLiteral("text"));
    const QCommandLineOption validDays(QStringLiteral("valid-days"),
                                       QStringLiteral("How many days the metadata stays valid."),
                                       QStringLiteral("days"), QStringLiteral("30"));
    parser.addOptions({build, version, origin, key, out, notes, validDays});
    parser.process(application);
    for (const QCommandLineOption &required : {build, version, origin, key, out}) {
        if (!parser.isSet(required)) {
            std::cerr << "missing --" << required.names().first().toStdString() << std::endl;
            return 2;
        }
    }
    try {
        const QDir folder(parser.value(out));
        if (!QDir().mkpath(folder.path()))
            throw ReleaseFailure("cannot make the output folder");
        const QString zipPath = folder.filePath(packageFileName(parser.value(version)));
        writePackage(parser.value(build), zipPath);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const ReleaseDescription description{parser.value(origin), parser.value(version), parser.value(notes), now,
                                             now.addDays(parser.value(validDays).toInt())};
        writeFile(folder.filePath(
                      tavrin::releaseMetadataPath(QString::fromLatin1(tavrin::windowsPlatform)).section(u'/', -1)),
                  signedMetadata(description, zipPath, readKey(parser.value(key))));
        std::cout << zipPath.toStdString() << std::endl;
        return 0;
    } catch (const ReleaseFailure &failure) {
        std::cerr << "release: " << failure.what() << std::endl;
        return 1;
    }
}
