#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

namespace platform {

// The machine's serial ports as one text: names separated by commas, in the system's order.
class PortLister
{
public:
    virtual ~PortLister() = default;
    virtual QByteArray portListText() = 0;

    // Whether the lister says when the list may have changed; one that cannot must be asked on
    // a timer. Known once the list has been asked for.
    virtual bool tellsChanges() const { return false; }
    // Called on the application's thread whenever the list may have changed.
    void onChange(std::function<void()> changed) { m_changed = std::move(changed); }

protected:
    void changed()
    {
        if (m_changed)
            m_changed();
    }

private:
    std::function<void()> m_changed;
};

// May be made before the application object: the first listing then overlaps its start-up.
std::unique_ptr<PortLister> systemPortLister();

} // namespace platform
