#pragma once

#include <QString>

namespace platform {

// The system path that opens a port named as the port selector offers it.
QString devicePath(const QString &portName);

} // namespace platform
