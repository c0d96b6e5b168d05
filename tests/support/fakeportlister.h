#pragma once

#include "platform/portlister.h"

#include <functional>
#include <memory>

// The machine's port list as the test says it is; the test keeps the state and changes it.
struct FakePorts
{
    explicit FakePorts(QByteArray start = {})
        : text(std::move(start))
    {
    }

    QByteArray text;
    int calls = 0;
    std::function<void()> changed; // the lister's, once the window follows it

    // As the system would: the list changes and the lister tells.
    void set(const QByteArray &now)
    {
        text = now;
        if (changed)
            changed();
    }
};

class FakePortLister : public platform::PortLister
{
public:
    explicit FakePortLister(std::shared_ptr<FakePorts> ports)
        : m_ports(std::move(ports))
    {
        m_ports->changed = [this] { changed(); };
    }
    ~FakePortLister() override { m_ports->changed = nullptr; }

    bool tellsChanges() const override { return true; }

    QByteArray portListText() override
    {
        ++m_ports->calls;
        return m_ports->text;
    }

private:
    std::shared_ptr<FakePorts> m_ports;
};
