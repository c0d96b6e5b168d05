#include "platform/cachedportlister.h"

namespace platform {

namespace {

// The device node can show up before the system has finished describing the port; one more
// look a little later picks up what the first one missed.
constexpr int kSettleMs = 1000;

} // namespace

CachedPortLister::CachedPortLister(const QString &deviceFolder, Listing listing)
    : m_listing(std::move(listing))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    QObject::connect(&m_settle, &QTimer::timeout, &m_watcher, [this] { m_stale = true; });
    QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher, [this] {
        m_stale = true;
        m_settle.start();
    });
    m_watcher.addPath(deviceFolder);
}

QByteArray CachedPortLister::portListText()
{
    // Without a watch nobody would tell us about a change: then every call lists afresh.
    if (m_stale || m_watcher.directories().isEmpty()) {
        m_text = m_listing();
        m_stale = false;
    }
    return m_text;
}

} // namespace platform
