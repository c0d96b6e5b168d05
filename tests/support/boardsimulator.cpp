#include "boardsimulator.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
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
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        hangUp();
        return;
    }
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios settings{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &settings) != 0) {
        hangUp();
        return;
    }
    // Raw at once, or the board would hear its own echo.
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, kRestingSpeed);
    ::cfsetospeed(&settings, kRestingSpeed);
    ::tcsetattr(m_slave, TCSANOW, &settings);

    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BoardSimulator::readFromProgram);

    m_lineWatch.setTimerType(Qt::PreciseTimer);
    m_lineWatch.setInterval(1);
    connect(&m_lineWatch, &QTimer::timeout, this, &BoardSimulator::watchLineSettings);
    m_lineWatch.start();

    m_announceTimer.setSingleShot(true);
    m_announceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_announceTimer, &QTimer::timeout, this, &BoardSimulator::announce);
    connect(&m_streamTimer, &QTimer::timeout, this, [this] {
        if (m_openByProgram)
            send(m_streamChunk);
    });
}

BoardSimulator::~BoardSimulator()
{
    hangUp();
}

QByteArray BoardSimulator::received() const
{
    QByteArray all;
    for (const Arrival &arrival : m_arrivals)
        all += arrival.bytes;
    return all;
}

void BoardSimulator::send(const QByteArray &bytes)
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

void BoardSimulator::startStreaming(const QByteArray &chunk, int intervalMs)
{
    m_streamChunk = chunk;
    m_streamTimer.start(intervalMs);
}

void BoardSimulator::stopStreaming()
{
    m_streamTimer.stop();
}

void BoardSimulator::hangUp()
{
    m_lineWatch.stop();
    m_announceTimer.stop();
    m_streamTimer.stop();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
}

void BoardSimulator::watchLineSettings()
{
    termios settings{};
    if (::tcgetattr(m_slave, &settings) != 0)
        return;
    const bool open = ::cfgetospeed(&settings) == kProgramSpeed;
    if (open == m_openByProgram)
        return;
    m_openByProgram = open;
    if (open) {
        m_openedAt = Clock::now();
        m_arrivals.clear();
        m_pending.clear();
        m_expecting = Expecting::WakeUp;
        if (!silent)
            m_announceTimer.start(announcementDelayMs);
        emit openedByProgram();
    } else {
        m_announceTimer.stop();
        emit closedByProgram();
    }
}

void BoardSimulator::readFromProgram()
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count <= 0)
            break;
        const QByteArray bytes(buffer, count);
        m_arrivals.append({Clock::now(), bytes});
        m_pending += bytes;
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
            storedSettings = m_pending.left(kSettingsLength);
            m_pending.remove(0, kSettingsLength);
            send(acknowledgement);
            m_expecting = Expecting::Beacon;
            break;
        case Expecting::Beacon:
            if (m_pending.size() < kBeaconLength)
                return;
            storedBeacon = m_pending.left(kBeaconLength);
            m_pending.remove(0, kBeaconLength);
            send(beaconReply);
            m_expecting = Expecting::WakeUp;
            break;
        }
    }
}

void BoardSimulator::announce()
{
    if (!m_openByProgram)
        return;
    if (announcement)
        send(*announcement);
    else
        send("ROIP VOX\r\n\xC2\xA7" + storedSettings + "\r\nCW=" + storedBeacon + "\r\n");
}
