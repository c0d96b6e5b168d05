#pragma once

#include <QByteArray>

#include <memory>

namespace platform {

// The machine's serial ports as one text: names separated by commas, in the system's order.
class PortLister
{
public:
    virtual ~PortLister() = default;
    virtual QByteArray portListText() = 0;
};

// May be made before the application object: the first listing then overlaps its start-up.
std::unique_ptr<PortLister> systemPortLister();

} // namespace platform
