#pragma once

#include <model/connection_mode.h>

#include <QString>

namespace tavrin {

// What the mode selector shows for a mode ("不改变系统代理", ...).
QString connectionModeLabel(ConnectionMode mode);

} // namespace tavrin
