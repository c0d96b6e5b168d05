#pragma once

#include "platform/portlister.h"

#include <functional>
#include <memory>
#include <utility>

// The machine's port list as the test says it is; the test keeps the state and changes it.
struct FakePorts
{
    explicit FakePorts(QByteArray start = {})
        : text(std::move(start))
    {
    }

    QByteArray text;
    int calls = 0;
    // What the list becomes right after the next listing, without a word: a port plugged in
    // between two listings.
    QByteArray afterNextCall;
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
        const QByteArray listed = m_ports->text;
        if (!m_ports->afterNextCall.isNull())
            m_ports->text = std::exchange(m_ports->afterNextCall, QByteArray());
        return listed;
    }

private:
    std::shared_ptr<FakePorts> m_ports;
};
