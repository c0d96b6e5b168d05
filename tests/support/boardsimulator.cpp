#include "boardsimulator.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The line rests at a speed the program never uses: seeing 9600 means the program opened it,
// and the program's close puts the resting settings back.
constexpr speed_t kRestingSpeed = B38400;
constexpr speed_t kProgramSpeed = B9600;
constexpr int kSettingsLength = 13;
constexpr int kBeaconLength = 8;

} // namespace

BoardSimulator::BoardSimulator(QObject *parent)
    : QObject(parent)
{
    // Close-on-exec: a program the test starts must not hold the board's end, or a hang-up
    // would never reach it.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        closeLine();
        return;
    }
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &settings) != 0) {
        closeLine();
        return;
    }
    // Raw at once, or the board would hear its own echo.
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, kRestingSpeed);
    ::cfsetospeed(&settings, kRestingSpeed);
    ::tcsetattr(m_slave, TCSANOW, &settings);
    m_thread = std::thread([this] { run(); });
}

BoardSimulator::~BoardSimulator()
{
    hangUp();
}

QByteArray BoardSimulator::storedSettings() const
{
    std::lock_guard lock(m_mutex);
    return m_storedSettings;
}
QByteArray BoardSimulator::storedBeacon() const
{
    std::lock_guard lock(m_mutex);
    return m_storedBeacon;
}
void BoardSimulator::setStoredSettings(const QByteArray &settings)
{
    std::lock_guard lock(m_mutex);
    m_storedSettings = settings;
}
void BoardSimulator::setStoredBeacon(const QByteArray &beacon)
{
    std::lock_guard lock(m_mutex);
    m_storedBeacon = beacon;
}
void BoardSimulator::setAnnouncement(const std::optional<QByteArray> &bytes)
{
    std::lock_guard lock(m_mutex);
    m_announcement = bytes;
}
void BoardSimulator::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}
void BoardSimulator::setAnnouncementDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_announcementDelayMs = ms;
}
void BoardSimulator::setAcknowledgement(const QByteArray &reply)
{
    std::lock_guard lock(m_mutex);
    m_acknowledgement = reply;
}
void BoardSimulator::setBeaconReply(const QByteArray &reply)
{
    std::lock_guard lock(m_mutex);
    m_beaconReply = reply;
}
void BoardSimulator::hangUpAfterReceiving(int bytes)
{
    std::lock_guard lock(m_mutex);
    m_hangUpAfter = bytes;
}
BoardSimulator::Clock::time_point BoardSimulator::openedAt() const
{
    std::lock_guard lock(m_mutex);
    return m_openedAt;
}
std::optional<BoardSimulator::Clock::time_point> BoardSimulator::announcedAt() const
{
    std::lock_guard lock(m_mutex);
    return m_announcedAt;
}
QList<BoardSimulator::Arrival> BoardSimulator::arrivals() const
{
    std::lock_guard lock(m_mutex);
    return m_arrivals;
}

void BoardSimulator::startStreaming(const QByteArray &chunk, int intervalMs)
{
    std::lock_guard lock(m_mutex);
    m_streamChunk = chunk;
    m_streamInterval = std::chrono::milliseconds(intervalMs);
    m_nextStream = Clock::now();
}

void BoardSimulator::stopStreaming()
{
    std::lock_guard lock(m_mutex);
    m_streamInterval = std::chrono::milliseconds(0);
}

std::optional<BoardSimulator::Clock::time_point> BoardSimulator::arrivalOf(qsizetype offset) const
{
    std::lock_guard lock(m_mutex);
    for (const Arrival &arrival : m_arrivals) {
        if (offset < arrival.bytes.size())
            return arrival.at;
        offset -= arrival.bytes.size();
    }
    return std::nullopt;
}

QByteArray BoardSimulator::received() const
{
    std::lock_guard lock(m_mutex);
    QByteArray all;
    for (const Arrival &arrival : m_arrivals)
        all += arrival.bytes;
    return all;
}

void BoardSimulator::send(const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    sendLocked(bytes);
}

void BoardSimulator::sendLocked(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    // Like a UART: what the other side has no room for is lost, never waited for.
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_master, data, static_cast<size_t>(left));
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
}

void BoardSimulator::hangUp()
{
    m_stop = true;
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    closeLine();
}

void BoardSimulator::closeLine()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
}

void BoardSimulator::run()
{
    while (!m_stop) {
        pollfd watch{m_master, POLLIN, 0};
        ::poll(&watch, 1, 1);
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        watchLineSettings(now);
        readFromProgram(now);
        if (m_hangUpAfter >= 0 && m_receivedCount >= m_hangUpAfter && m_openByProgram) {
            closeLine();
            return;
        }
        if (!m_openByProgram)
            continue;
        if (m_announceAt && now >= *m_announceAt) {
            m_announceAt.reset();
            if (m_announcement)
                sendLocked(*m_announcement);
            else
                sendLocked("ROIP VOX\r\n\xC2\xA7" + m_storedSettings + "\r\nCW=" + m_storedBeacon + "\r\n");
            m_announcedAt = Clock::now();
        }
        if (m_streamInterval.count() > 0 && now >= m_nextStream) {
            sendLocked(m_streamChunk);
            m_nextStream += m_streamInterval;
            if (m_nextStream < now)
                m_nextStream = now + m_streamInterval;
        }
    }
}

void BoardSimulator::watchLineSettings(Clock::time_point now)
{
    termios settings{};
    if (::tcgetattr(m_slave, &settings) != 0)
        return;
    const bool open = ::cfgetospeed(&settings) == kProgramSpeed;
    if (open == m_openByProgram)
        return;
    m_openByProgram = open;
    if (open) {
        m_openedAt = now;
        m_arrivals.clear();
        m_pending.clear();
        m_receivedCount = 0;
        m_expecting = Expecting::WakeUp;
        if (!m_silent)
            m_announceAt = now + std::chrono::milliseconds(m_announcementDelayMs);
    } else {
        m_announceAt.reset();
    }
}

void BoardSimulator::readFromProgram(Clock::time_point now)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count <= 0)
            break;
        const QByteArray bytes(buffer, count);
        m_arrivals.append({now, bytes});
        m_pending += bytes;
        m_receivedCount += static_cast<int>(count);
    }
    takeCommands();
}

void BoardSimulator::takeCommands()
{
    for (;;) {
        switch (m_expecting) {
        case Expecting::WakeUp: {
            const qsizetype wake = m_pending.indexOf('*');
            if (wake < 0) {
                m_pending.clear();
                return;
            }
            m_pending.remove(0, wake + 1);
            m_expecting = Expecting::Settings;
            break;
        }
        case Expecting::Settings:
            if (m_pending.size() < kSettingsLength)
                return;
            m_storedSettings = m_pending.left(kSettingsLength);
            m_pending.remove(0, kSettingsLength);
            sendLocked(m_acknowledgement);
            m_expecting = Expecting::Beacon;
            break;
        case Expecting::Beacon:
            if (m_pending.size() < kBeaconLength)
                return;
            m_storedBeacon = m_pending.left(kBeaconLength);
            m_pending.remove(0, kBeaconLength);
            sendLocked(m_beaconReply);
            m_expecting = Expecting::WakeUp;
            break;
        }
    }
}
