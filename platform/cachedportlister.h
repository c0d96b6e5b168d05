#pragma once

#include "platform/portlister.h"

#include <QFileSystemWatcher>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>

namespace platform {

// Asking the system for its ports is slow (thousands of file opens). Ports only come and go with
// a device node, so the text is listed again only after the device folder changed, and whoever
// follows the list is told then, instead of asking on a timer.
class CachedPortLister : public PortLister
{
public:
    using Listing = std::function<QByteArray()>;
    // ListAhead starts the first listing on a thread of its own at once, so that it overlaps the
    // application's start-up; it may then be made before the application object exists.
    enum class FirstListing { OnFirstUse, ListAhead };

    CachedPortLister(const QString &deviceFolder, Listing listing, FirstListing first = FirstListing::OnFirstUse);

    QByteArray portListText() override;
    bool tellsChanges() const override;

private:
    void startWatching();

    QString m_deviceFolder;
    Listing m_listing;
    std::future<QByteArray> m_firstListing;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::unique_ptr<QTimer> m_settle;
    QByteArray m_text;
    bool m_stale = true;
};

} // namespace platform
