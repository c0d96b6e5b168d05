#pragma once

#include "platform/portlister.h"

#include <QFileSystemWatcher>
#include <QTimer>

#include <functional>

namespace platform {

// Asking the system for its ports is slow (thousands of file opens), yet the window asks ten
// times a second for hours. Ports only come and go with a device node, so the text is listed
// again only after the device folder changed.
class CachedPortLister : public PortLister
{
public:
    using Listing = std::function<QByteArray()>;

    CachedPortLister(const QString &deviceFolder, Listing listing);

    QByteArray portListText() override;

private:
    Listing m_listing;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QByteArray m_text;
    bool m_stale = true;
};

} // namespace platform
