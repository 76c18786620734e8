#pragma once

#include <model/software_update_release.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tavrin {

// A release handed from the prompt to the update dialog's tile, which
// starts with it as the known release.
class SoftwareUpdateOffer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update prompt")
public:
    SoftwareUpdateOffer(SoftwareUpdateRelease release, QObject *parent) : QObject(parent), m_release(release) {}

    const SoftwareUpdateRelease &release() const { return m_release; }

private:
    SoftwareUpdateRelease m_release;
};

} // namespace tavrin
