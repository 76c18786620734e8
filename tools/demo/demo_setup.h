#pragma once

#include <QByteArray>
#include <QString>

namespace tavrin::demo {

// Makes the CA and signing key the demo build trusts the ones the fixtures
// issue certificates and sign grants with. Call before anything issues or
// signs; throws when the build made no demo material.
void adoptDemoMaterial();

// The file `name` of the demo material the build made; throws when there is
// none.
QByteArray readDemoMaterial(const char *name);

// Empties (or makes) `path`, where a demo run keeps everything the client
// stores, and returns it; throws when it cannot.
QString freshDemoHome(const QString &path);

} // namespace tavrin::demo
