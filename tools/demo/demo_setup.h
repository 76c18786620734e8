#pragma once

#include <QString>

namespace tavrin::demo {

// Makes the CA and signing key the demo build trusts the ones the fixtures
// issue certificates and sign grants with. Call before anything issues or
// signs; throws when the build made no demo material.
void adoptDemoMaterial();

// Empties (or makes) `path`, where a demo run keeps everything the client
// stores, and returns it; throws when it cannot.
QString freshDemoHome(const QString &path);

} // namespace tavrin::demo
