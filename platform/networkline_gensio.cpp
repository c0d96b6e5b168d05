#include "platform/networkline.h"

#include "platform/serialport.h"

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/sergensio.h>

#include <QEventLoop>
#include <QMetaObject>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A host that takes longer than this to answer is told as not answering.
constexpr auto kConnectTimeout = 10s;
// Line settings the server has not confirmed by then are taken as done; a second client learns
// that the port is in use within a round trip.
constexpr auto kSettingsWait = 150ms;
constexpr auto kCloseWait = 2s;
// What ser2net says to a second client before it hangs up.
constexpr char kInUseText[] = "Port already in use";

// The library's one thread, for the whole process: it waits on the sockets and runs our
// callbacks. Every wait in the library happens there; our threads only call in.
class Service
{
public:
    static Service &instance()
    {
        static Service service;
        return service;
    }

    gensio_os_funcs *os() const { return m_os; }
    const std::string &failure() const { return m_failure; }

private:
    Service()
    {
        // The library wakes its waiting thread with SIGUSR1, and a peer that hangs up would
        // end the process by SIGPIPE on a write from our own thread.
        struct sigaction current{};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
        if (const int error = gensio_default_os_hnd(SIGUSR1, &m_os)) {
            m_failure = gensio_err_to_str(error);
            return;
        }
        gensio_os_funcs_set_vlog(m_os, [](gensio_os_funcs *, gensio_log_levels, const char *, va_list) {});
        m_waiter = gensio_os_funcs_alloc_waiter(m_os);
        std::promise<int> ready;
        std::future<int> started = ready.get_future();
        m_thread = std::thread([this, &ready] {
            // Signals set up where they are used: only this thread blocks SIGUSR1 and lets it in
            // while it waits.
            gensio_os_proc_data *process = nullptr;
            const int error = gensio_os_proc_setup(m_os, &process);
            ready.set_value(error);
            if (error)
                return;
            while (!m_stop)
                gensio_os_funcs_wait(m_os, m_waiter, 1, nullptr);
            gensio_os_proc_cleanup(process);
        });
        if (const int error = started.get()) {
            m_failure = gensio_err_to_str(error);
            m_thread.join();
        }
    }

    ~Service()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        gensio_os_funcs_wake(m_os, m_waiter);
        m_thread.join();
    }

    gensio_os_funcs *m_os = nullptr;
    gensio_waiter *m_waiter = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_failure;
};

} // namespace

// One connection's state, shared between the library's thread (callbacks) and ours. The library
// is never called with the mutex held: its callbacks take it.
struct NetworkConnection
{
    std::mutex mutex;
    std::condition_variable changed;
    gensio *io = nullptr;
    NetworkLine *owner = nullptr; // told of news until close begins
    bool telling = false; // an event to the owner is on its way
    bool opened = false;
    int openError = 0;
    bool closed = false;
    bool openGivenUp = false;
    QEventLoop *opener = nullptr; // an open that serves its thread's events while it waits
    int pendingSettings = 0;
    bool writable = false;
    QByteArray received;
    bool lost = false;
    bool lostTold = false;

    // With the mutex held.
    void wake()
    {
        changed.notify_all();
        if (opener)
            QMetaObject::invokeMethod(opener, &QEventLoop::quit, Qt::QueuedConnection);
    }

    // With the mutex held.
    void tellOwner()
    {
        if (!owner || telling)
            return;
        telling = true;
        NetworkLine *line = owner;
        QMetaObject::invokeMethod(line, [line] { line->tell(); }, Qt::QueuedConnection);
    }

    static int event(gensio *io, void *data, int event, int error, unsigned char *buffer, gensiods *length,
                     const char *const *)
    {
        auto *self = static_cast<NetworkConnection *>(data);
        switch (event) {
        case GENSIO_EVENT_READ: {
            std::lock_guard lock(self->mutex);
            if (error) {
                self->lost = true;
            } else {
                self->received.append(reinterpret_cast<const char *>(buffer), qsizetype(*length));
            }
            self->wake();
            self->tellOwner();
            if (!error)
                return 0;
            break;
        }
        case GENSIO_EVENT_WRITE_READY: {
            std::lock_guard lock(self->mutex);
            self->writable = true;
            self->wake();
            break;
        }
        default:
            return GE_NOTSUP;
        }
        // Outside the lock: the library's own locks come first.
        if (event == GENSIO_EVENT_READ)
            gensio_set_read_callback_enable(io, false);
        else
            gensio_set_write_callback_enable(io, false);
        return 0;
    }

    static void openDone(gensio *, int error, void *data)
    {
        auto *self = static_cast<NetworkConnection *>(data);
        std::lock_guard lock(self->mutex);
        self->opened = true;
        self->openError = error;
        self->wake();
    }

    static void closeDone(gensio *, void *data)
    {
        auto *self = static_cast<NetworkConnection *>(data);
        std::lock_guard lock(self->mutex);
        self->closed = true;
        self->wake();
    }

    // DTR and RTS are not waited for: a server whose line has no modem lines (a pseudo-terminal)
    // never confirms them.
    static void signalDone(sergensio *, int, unsigned int, void *) {}

    static void settingDone(sergensio *, int, unsigned int, void *data)
    {
        auto *self = static_cast<NetworkConnection *>(data);
        std::lock_guard lock(self->mutex);
        --self->pendingSettings;
        self->wake();
    }

    // Ends the connection and frees it; false when the library never said it was done, and the
    // state must then outlive us.
    bool end()
    {
        {
            std::lock_guard lock(mutex);
            owner = nullptr;
        }
        if (!io)
            return true;
        if (gensio_close(io, closeDone, this) == 0) {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, kCloseWait, [this] { return closed; }))
                return false;
        }
        gensio_free(io);
        io = nullptr;
        return true;
    }
};

namespace {

std::string gensioText(const NetworkPort &port)
{
    const std::string host = port.host.toStdString();
    const std::string address = (port.host.contains(QLatin1Char(':')) ? "ipv6," : "") + host + ","
                                + std::to_string(port.port);
    // Small texts each way: sent at once, not gathered for a fuller packet.
    const std::string tcp = "tcp(nodelay)," + address;
    return port.kind == NetworkPort::Kind::Rfc2217 ? "telnet(rfc2217)," + tcp : tcp;
}

} // namespace

NetworkLine::NetworkLine(QObject *parent)
    : QObject(parent)
{
}

NetworkLine::~NetworkLine()
{
    close();
}

void NetworkLine::open(const NetworkPort &port)
{
    close();
    const std::string name = port.hostAndPort().toStdString();
    Service &service = Service::instance();
    if (!service.os())
        throw SerialError("The network library could not start: " + service.failure());

    auto connection = std::make_unique<NetworkConnection>();
    NetworkConnection *state = connection.get();
    const auto forget = [&connection] {
        if (!connection->end())
            connection.release(); // the library may still call it
    };
    if (const int error = str_to_gensio(gensioText(port).c_str(), service.os(), NetworkConnection::event, state,
                                        &state->io)) {
        state->io = nullptr;
        if (error == GE_NOTFOUND || (error >= GE_UNKNOWN_NAME_ERROR && error <= GE_NAME_NET_NOT_UP))
            throw SerialError("Could not find host " + port.host.toStdString(), SerialError::Reason::NoSuchHost);
        throw SerialError("Could not connect to " + name + ": " + gensio_err_to_str(error));
    }
    // Heard from the start: a server that refuses a second client says so and hangs up, maybe
    // before the connection counts as open.
    gensio_set_read_callback_enable(state->io, true);
    if (const int error = gensio_open(state->io, NetworkConnection::openDone, state)) {
        forget();
        throw SerialError("Could not connect to " + name + ": " + gensio_err_to_str(error));
    }
    m_opening = state;
    const auto notOpening = qScopeGuard([this] { m_opening = nullptr; });
    const bool answered = waitFor(state, kConnectTimeout, [state] { return state->opened || state->openGivenUp; });
    if (givenUp(state)) {
        forget();
        throw SerialError("The connection to " + name + " was given up");
    }
    if (!answered) {
        forget();
        throw SerialError(name + " did not answer", SerialError::Reason::NoAnswer);
    }
    if (const int error = state->openError) {
        const bool inUse = [state] {
            std::lock_guard lock(state->mutex);
            return state->received.contains(kInUseText);
        }();
        forget();
        if (inUse)
            throw SerialError(name + " is in use by another client", SerialError::Reason::InUse);
        // A server that lets a second client in only to hang up may do so before its words reach
        // us; that, or a serial device it could not open, is what a hang-up this early means.
        if (error == GE_REMCLOSE)
            throw SerialError(name + " closed the connection at once: the board is in use by another client, or "
                              "the server could not open its serial device", SerialError::Reason::InUse);
        if (error == GE_CONNREFUSE)
            throw SerialError("Connection refused by " + name, SerialError::Reason::Refused);
        if (error == GE_TIMEDOUT || error == GE_HOSTDOWN || error == GE_NOTREADY)
            throw SerialError(name + " did not answer", SerialError::Reason::NoAnswer);
        throw SerialError("Could not connect to " + name + ": " + gensio_err_to_str(error));
    }

    // What the server held for a client before us is no answer to anything we send: emptied,
    // here and at the server, before the line is set as a local one is.
    QByteArray before;
    sergensio *serial = port.kind == NetworkPort::Kind::Rfc2217 ? gensio_to_sergensio(state->io) : nullptr;
    {
        std::lock_guard lock(state->mutex);
        before.swap(state->received);
        state->pendingSettings = serial ? 5 : 0;
    }
    gensio_set_read_callback_enable(state->io, true);
    if (serial) {
        sergensio_flush(serial, SERGENSIO_FLUSH_RCV_XMIT_BUFFERS);
        const auto settings = {
            sergensio_baud(serial, 9600, NetworkConnection::settingDone, state),
            sergensio_datasize(serial, 8, NetworkConnection::settingDone, state),
            sergensio_parity(serial, SERGENSIO_PARITY_NONE, NetworkConnection::settingDone, state),
            sergensio_stopbits(serial, 1, NetworkConnection::settingDone, state),
            sergensio_flowcontrol(serial, SERGENSIO_FLOWCONTROL_NONE, NetworkConnection::settingDone, state),
        };
        sergensio_dtr(serial, SERGENSIO_DTR_ON, NetworkConnection::signalDone, state);
        sergensio_rts(serial, SERGENSIO_RTS_ON, NetworkConnection::signalDone, state);
        std::lock_guard lock(state->mutex);
        for (const int error : settings) {
            if (error)
                --state->pendingSettings; // never to be confirmed
        }
    }
    waitFor(state, kSettingsWait,
            [state] { return state->lost || state->pendingSettings <= 0 || state->openGivenUp; });
    bool lost;
    {
        std::lock_guard lock(state->mutex);
        lost = state->lost;
        before += state->received;
    }
    if (givenUp(state)) {
        forget();
        throw SerialError("The connection to " + name + " was given up");
    }
    if (lost) {
        forget();
        if (before.contains(kInUseText))
            throw SerialError(name + " is in use by another client", SerialError::Reason::InUse);
        throw SerialError(name + " closed the connection at once");
    }
    {
        std::lock_guard lock(state->mutex);
        state->owner = this;
        if (!state->received.isEmpty())
            state->tellOwner();
    }
    m_connection = std::move(connection);
}

bool NetworkLine::waitFor(NetworkConnection *state, std::chrono::milliseconds timeout,
                          const std::function<bool()> &ready)
{
    const auto deadline = Clock::now() + timeout;
    if (!m_servesEventsWhileOpening) {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_until(lock, deadline, ready);
    }
    // The library's news quits the loop; the timer ends the wait.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool done = false;
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            done = ready();
            state->opener = done ? nullptr : &loop;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (done || left.count() <= 0)
            break;
        timer.start(int(left.count()));
        loop.exec();
    }
    std::lock_guard lock(state->mutex);
    state->opener = nullptr;
    return done;
}

bool NetworkLine::givenUp(NetworkConnection *state)
{
    std::lock_guard lock(state->mutex);
    return state->openGivenUp;
}

void NetworkLine::giveUpOpen()
{
    if (!m_opening)
        return;
    std::lock_guard lock(m_opening->mutex);
    m_opening->openGivenUp = true;
    m_opening->wake();
}

void NetworkLine::close()
{
    if (!m_connection)
        return;
    if (!m_connection->end())
        m_connection.release(); // the library may still call it
    m_connection.reset();
}

QByteArray NetworkLine::takeReceived()
{
    if (!m_connection)
        return {};
    std::lock_guard lock(m_connection->mutex);
    return std::exchange(m_connection->received, QByteArray());
}

bool NetworkLine::write(const QByteArray &bytes, int timeoutMs)
{
    if (!m_connection)
        return false;
    NetworkConnection *state = m_connection.get();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        {
            std::lock_guard lock(state->mutex);
            if (state->lost)
                return false;
            state->writable = false;
        }
        gensiods count = 0;
        if (gensio_write(state->io, &count, bytes.constData() + done, gensiods(bytes.size() - done), nullptr) != 0)
            return false;
        done += qsizetype(count);
        if (done == bytes.size())
            break;
        gensio_set_write_callback_enable(state->io, true);
        std::unique_lock lock(state->mutex);
        if (!state->changed.wait_until(lock, deadline, [state] { return state->writable || state->lost; }))
            return false;
    }
    return true;
}

void NetworkLine::tell()
{
    if (!m_connection)
        return;
    bool data;
    bool lost;
    {
        std::lock_guard lock(m_connection->mutex);
        m_connection->telling = false;
        data = !m_connection->received.isEmpty();
        lost = m_connection->lost && !m_connection->lostTold;
        m_connection->lostTold = m_connection->lost;
    }
    // What came before the connection broke is read first.
    if (data)
        emit dataArrived();
    if (lost && m_connection)
        emit dropped();
}

} // namespace platform
