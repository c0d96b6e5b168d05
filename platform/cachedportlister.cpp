#include "platform/cachedportlister.h"

namespace platform {

namespace {

// The device node can show up before the system has finished describing the port; one more
// look a little later picks up what the first one missed.
constexpr int kSettleMs = 1000;

} // namespace

CachedPortLister::CachedPortLister(const QString &deviceFolder, Listing listing, FirstListing first)
    : m_deviceFolder(deviceFolder)
    , m_listing(std::move(listing))
{
    if (first == FirstListing::ListAhead)
        m_firstListing = std::async(std::launch::async, m_listing);
}

// The watch needs the application's event loop, so it starts with the first question.
void CachedPortLister::startWatching()
{
    m_watcher = std::make_unique<QFileSystemWatcher>();
    m_settle = std::make_unique<QTimer>();
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    QObject::connect(m_settle.get(), &QTimer::timeout, m_watcher.get(), [this] {
        m_stale = true;
        changed();
    });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(), [this] {
        m_stale = true;
        m_settle->start();
        changed();
    });
    m_watcher->addPath(m_deviceFolder);
}

bool CachedPortLister::tellsChanges() const
{
    return m_watcher && !m_watcher->directories().isEmpty();
}

QByteArray CachedPortLister::portListText()
{
    if (!m_watcher)
        startWatching();
    if (m_firstListing.valid()) {
        m_text = m_firstListing.get();
        m_stale = false;
    }
    // Without a watch nobody would tell us about a change: then every call lists afresh.
    if (m_stale || m_watcher->directories().isEmpty()) {
        m_text = m_listing();
        m_stale = false;
    }
    return m_text;
}

} // namespace platform
