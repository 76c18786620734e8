#pragma once

#include <QCoroTask>
#include <QString>

namespace tavrin {

// The random identity of this Windows user's installation, created once and
// kept in "device-id". Creates the storage directory on the way.
QCoro::Task<QString> loadDeviceIdentity();

// A short readable label of this computer for the login request; never empty.
QCoro::Task<QString> localDeviceName();

// The cleaning rule behind localDeviceName, for a given raw name.
QString cleanDeviceName(const QString &raw);

} // namespace tavrin
