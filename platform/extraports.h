#pragma once

#include "platform/portlister.h"

#include <QStringList>

namespace platform {

// The system's ports, then ports it does not list that the user named (a pseudo-terminal,
// /dev/rfcomm0, a /dev/serial/by-id link), in the order given.
class ExtraPortsLister : public PortLister
{
public:
    ExtraPortsLister(std::unique_ptr<PortLister> system, const QStringList &extra);

    QByteArray portListText() override;
    bool tellsChanges() const override { return m_system->tellsChanges(); }

private:
    std::unique_ptr<PortLister> m_system;
    QByteArrayList m_extra;
};

} // namespace platform
