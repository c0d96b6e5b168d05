/*
 * Plays the board on a pseudo-terminal: this side keeps the master, and the program under test
 * opens the slave by its path. A worker thread sleeps in poll until the line is opened or closed,
 * bytes come in, a test wakes it or something is due; then it announces, streams, records and
 * answers. The test's thread and the worker share the state under m_mutex. Hanging up must stop
 * and join the worker before the line is closed.
 */
#include "boardsimulator.h"

#include "protocol/settingstext.h"
#include "protocol/values.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The board stores what it is sent in its pieces' lengths, as protocol/ describes them.
const int kSettingsLength = int(protocol::pieceLength(protocol::Piece::Settings));
const int kBeaconLength = int(protocol::pieceLength(protocol::Piece::Beacon));

// A new board starts with the default values, encoded just as a program would send them.
QByteArray freshPiece(protocol::Piece piece)
{
    return QByteArray::fromStdString(protocol::encodePiece(piece, protocol::defaultValues()).value_or(std::string()));
}

// With nobody on the other end the master reports a hang-up; that is how the board knows the
// line is closed, whatever state the last program left its settings in.
bool hungUp(int master)
{
    // No events are asked for because poll reports a hang-up regardless, and the zero timeout
    // makes this a look rather than a wait.
    pollfd watch{master, 0, 0};
    return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP);
}

// What is read does not matter, as the bytes only served to end a poll. The descriptor must be
// non-blocking, or the last read would wait for more.
void drain(int fd)
{
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

// When the terminal, the watch or the pipe cannot be set up, the line is closed and no thread
// starts; later sends then return at once.
BoardSimulator::BoardSimulator(QObject *parent)
    : QObject(parent)
    , m_storedSettings(freshPiece(protocol::Piece::Settings))
    , m_storedBeacon(freshPiece(protocol::Piece::Beacon))
{
    // Close-on-exec: a program the test starts must not hold the board's end, or a hang-up
    // would never reach it.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        closeLine();
        return;
    }
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    // Opened just long enough to change the terminal's settings. O_NOCTTY keeps it from becoming
    // the test's controlling terminal.
    const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    if (slave < 0 || ::tcgetattr(slave, &settings) != 0) {
        if (slave >= 0)
            ::close(slave);
        closeLine();
        return;
    }
    // Raw at once, or the board would hear its own echo; the pair keeps it across opens.
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);
    ::close(slave);
    // Told of every open of the other end, so the board need not look again and again; the
    // hang-up then says whether someone still holds it.
    m_opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Added after the slave was closed above, so the board's own open and close raise no event.
    if (m_opens < 0 || ::inotify_add_watch(m_opens, ::ptsname(m_master), IN_OPEN | IN_CLOSE) < 0
        || ::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        closeLine();
        return;
    }
    // Started last, because run() uses the master, the watch and the pipe from its first pass.
    m_thread = std::thread([this] { run(); });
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
// The announcement is put together when it is sent, so a change made before then is still heard.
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
// Given bytes are sent as they are; with no value the announcement is built from the stored
// pieces.
void BoardSimulator::setAnnouncement(const std::optional<QByteArray> &bytes)
{
    std::lock_guard lock(m_mutex);
    m_announcement = bytes;
}
// Looked at when the line opens, so it does not call off an announcement that is already due.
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
// Counts the bytes since the last open; a negative number turns it off. The wake is needed because
// the count may have been reached already, and no further byte would end the poll.
void BoardSimulator::hangUpAfterReceiving(int bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_hangUpAfter = bytes;
    }
    wake();
}

void BoardSimulator::wake()
{
    // A full pipe makes the write fail, which does no harm: it is readable then, so the poll ends
    // anyway.
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(m_wake[1], &byte, 1);
    }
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
    {
        std::lock_guard lock(m_mutex);
        m_streamChunk = chunk;
        m_streamInterval = std::chrono::milliseconds(intervalMs);
        // Due at once: the first chunk goes out on the next pass with an open line, and the
        // interval counts from there.
        m_nextStream = Clock::now();
    }
    wake();
}

void BoardSimulator::stopStreaming()
{
    {
        std::lock_guard lock(m_mutex);
        // An interval of zero is the mark for no streaming, both in run() and when the next
        // timeout is worked out.
        m_streamInterval = std::chrono::milliseconds(0);
    }
    wake();
}

// The offset counts over everything received since the last open. With arrivals of 1 and 13 bytes,
// offset 5 becomes 4 after the first and falls in the second. A byte that has not come yet gives
// no time.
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

// The caller must hold m_mutex already, as run() does while it answers.
void BoardSimulator::sendLocked(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    // Like a UART: what the other side has no room for is lost, never waited for.
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_master, data, static_cast<size_t>(left));
        // The master is non-blocking, so a full buffer ends the loop here and the rest is counted
        // as lost.
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    m_lostBytes += left;
}

qint64 BoardSimulator::lostBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_lostBytes;
}

void BoardSimulator::hangUp()
{
    // The flag must be set before the wake, or the thread could go back to sleep. The join happens
    // without the lock, because run() needs it to finish its pass.
    m_stop = true;
    wake();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    closeLine();
}

// Closing the master is the hang-up the program sees. The -1 marks the line as closed for the
// other methods and makes a second call do nothing.
void BoardSimulator::closeLine()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

BoardSimulator::~BoardSimulator()
{
    // The thread polls the descriptors closed below, so it has to be gone first.
    hangUp();
    for (int fd : {m_opens, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Gives the timeout for poll: -1, a wait without end, when the line is closed or nothing is
// planned, otherwise the time to the earlier of announcement and next chunk.
int BoardSimulator::msUntilNextDeed(Clock::time_point now) const
{
    if (!m_openByProgram)
        return -1;
    std::optional<Clock::time_point> next = m_announceAt;
    if (m_streamInterval.count() > 0)
        next = next ? std::min(*next, m_nextStream) : m_nextStream;
    if (!next)
        return -1;
    // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the moment came. A moment
    // already past gives 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return int(std::max<decltype(ms)>(ms, 0));
}

void BoardSimulator::run()
{
    while (!m_stop) {
        int timeout = -1;
        bool open = false;
        {
            // Held only while the plan is read, so the test's calls are not kept waiting during
            // the poll.
            std::lock_guard lock(m_mutex);
            if (m_master < 0)
                return;
            timeout = msUntilNextDeed(Clock::now());
            open = m_openByProgram;
        }
        // The master only while someone holds the line: hung up, it would report so at once, forever.
        pollfd watch[3] = {{m_opens, POLLIN, 0}, {m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}};
        ::poll(watch, open ? 3 : 2, timeout);
        // Emptied before the state is looked at: an open or a wake that comes later stays behind
        // and ends the next poll.
        drain(m_opens);
        drain(m_wake[0]);
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        if (m_master < 0)
            return;
        // Must come before the reading, because a fresh open clears the record and would wipe out
        // bytes just taken in.
        watchTheOtherEnd(now);
        readFromProgram(now); // what a program wrote just before it let go counts too
        // The thread ends with the line; there is nothing left for it to serve.
        if (m_hangUpAfter >= 0 && m_receivedCount >= m_hangUpAfter && m_openByProgram) {
            closeLine();
            return;
        }
        if (!m_openByProgram)
            continue;
        if (m_announceAt && now >= *m_announceAt) {
            // Cleared so that one open brings one announcement.
            m_announceAt.reset();
            if (m_announcement)
                sendLocked(*m_announcement);
            else
                sendLocked("ROIP VOX\r\n\xC2\xA7" + m_storedSettings + "\r\nCW=" + m_storedBeacon + "\r\n");
            m_announcedAt = Clock::now();
        }
        if (m_streamInterval.count() > 0 && now >= m_nextStream) {
            sendLocked(m_streamChunk);
            // Counting from the planned moment keeps the rate steady. After a long delay the
            // missed chunks are skipped: with 10 ms steps, due at 100 and run at 125, the next
            // would be 110, so it becomes 135.
            m_nextStream += m_streamInterval;
            if (m_nextStream < now)
                m_nextStream = now + m_streamInterval;
        }
    }
}

void BoardSimulator::watchTheOtherEnd(Clock::time_point now)
{
    const bool open = !hungUp(m_master);
    // Acts on a change only, since a pass may also be caused by data, a wake or a timeout.
    if (open == m_openByProgram)
        return;
    m_openByProgram = open;
    if (open) {
        // A new open starts a new record and a new dialogue; half a command from the last program
        // must not be joined to this one's bytes.
        m_openedAt = now;
        m_arrivals.clear();
        m_pending.clear();
        m_receivedCount = 0;
        m_expecting = Expecting::WakeUp;
        if (!m_silent)
            m_announceAt = now + std::chrono::milliseconds(m_announcementDelayMs);
        // Emitted on the worker thread with m_mutex held, like the other signals here, so a slot
        // connected directly must not call a method that locks.
        emit lineOpened();
    } else {
        // An announcement still waiting is called off, or it would go to the next program at the
        // wrong time.
        m_announceAt.reset();
    }
}

void BoardSimulator::readFromProgram(Clock::time_point now)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        // Nothing left to read, or a line that has been hung up, ends the loop.
        if (count <= 0)
            break;
        const QByteArray bytes(buffer, count);
        m_arrivals.append({now, bytes});
        m_pending += bytes;
        m_receivedCount += static_cast<int>(count);
        emit heard(bytes);
    }
    takeCommands();
}

// Walks through wake-up, settings and beacon, then starts over. It loops until too few bytes are
// left, so a star and both pieces in one read are all taken, and so are pieces that come bit by
// bit.
void BoardSimulator::takeCommands()
{
    for (;;) {
        switch (m_expecting) {
        case Expecting::WakeUp: {
            const qsizetype wake = m_pending.indexOf('*');
            if (wake < 0) {
                // Without a star nothing here can be a command, so it is dropped; bytes ahead of a
                // star go the same way below.
                m_pending.clear();
                return;
            }
            m_pending.remove(0, wake + 1);
            m_expecting = Expecting::Settings;
            break;
        }
        case Expecting::Settings:
            // A part of a piece stays in m_pending until the rest has come.
            if (m_pending.size() < kSettingsLength)
                return;
            // Cut by length alone, with no look at the content, so a test can see exactly what was
            // sent. It is stored before the reply goes out.
            m_storedSettings = m_pending.left(kSettingsLength);
            m_pending.remove(0, kSettingsLength);
            sendLocked(m_acknowledgement);
            emit settingsStored();
            m_expecting = Expecting::Beacon;
            break;
        case Expecting::Beacon:
            if (m_pending.size() < kBeaconLength)
                return;
            m_storedBeacon = m_pending.left(kBeaconLength);
            m_pending.remove(0, kBeaconLength);
            sendLocked(m_beaconReply);
            // After the beacon another star is needed; further bytes are not taken as settings.
            m_expecting = Expecting::WakeUp;
            break;
        }
    }
}
