#include "platform/portlister.h"

#include "platform/serialcomm_win.h"

namespace platform {

namespace {

// The registry key is cheap to read, so it is read on every call.
class RegistryPortLister : public PortLister
{
public:
    QByteArray portListText() override { return QByteArray::fromStdString(serialCommText()); }
};

} // namespace

std::unique_ptr<PortLister> systemPortLister()
{
    return std::make_unique<RegistryPortLister>();
}

} // namespace platform
