#pragma once

#include "platform/portlister.h"

#include <memory>

// The machine's port list as the test says it is; the test keeps the state and changes it.
struct FakePorts
{
    QByteArray text;
    int calls = 0;
};

class FakePortLister : public platform::PortLister
{
public:
    explicit FakePortLister(std::shared_ptr<FakePorts> ports)
        : m_ports(std::move(ports))
    {
    }

    QByteArray portListText() override
    {
        ++m_ports->calls;
        return m_ports->text;
    }

private:
    std::shared_ptr<FakePorts> m_ports;
};
