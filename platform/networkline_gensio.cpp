#include "platform/networkline.h"

#include "platform/serialport.h"
#include "protocol/board.h"

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/sergensio.h>

#include <dlfcn.h>

#include <QEventLoop>
#include <QMetaObject>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A host whose name and connection take longer than this, together, is told as not answering.
constexpr auto kConnectTimeout = 10s;
// RFC 2217's negotiation, once connected: a round trip, even to a distant node (see open).
constexpr auto kNegotiationWait = 2s;
// A server that has not confirmed the line settings by then never will: each takes a round trip.
constexpr auto kSettingsWait = 4s;
constexpr auto kCloseWait = 2s;
// What ser2net says before it hangs up: to a second client, and when another program holds its
// device.
constexpr std::array<const char *, 2> kInUseTexts{"Port already in use", "Port's device already in use"};
// A peer is not bound by the board's 9600 baud: what waits for our thread is held to this, and
// the peer is not read further until our thread takes it (TCP then slows the peer down).
constexpr qsizetype kHeldBytes = 64 * 1024;
// A peer is read at most kHeldBytes in this time (640 KiB a second): a board sends 960 bytes a
// second, and a peer that streams at network speed would keep a core busy for nothing.
constexpr auto kRefillPause = 100ms;
// Enough of a connection's first bytes to hold a server's refusal.
constexpr qsizetype kFirstBytes = 256;
// A server that refuses a client says so as soon as it is connected.
constexpr auto kRefusalWait = 2s;

// Said where nobody adds advice (the window): what it most often means.
SerialError closedAtOnce(const std::string &name)
{
    return SerialError(name + " closed the connection at once, before a word: nothing serves the board there (with an "
                              "ssh -L tunnel, nothing at its far end), or another client has it",
                       SerialError::Reason::ClosedAtOnce);
}

SerialError givenUpError(const std::string &name)
{
    return SerialError("The connection to " + name + " was given up");
}

SerialError inUseError(const std::string &name)
{
    return SerialError(name + " is in use by another client", SerialError::Reason::InUse);
}

bool saysInUse(const QByteArray &bytes)
{
    return std::any_of(kInUseTexts.begin(), kInUseTexts.end(),
                       [&bytes](const char *text) { return bytes.contains(text); });
}

// The network library is loaded when a network port is first named, not linked: a board on a
// local port, the most common case by far, costs nothing of it, and a machine without it still
// runs everything else.
#define ROIPVOX_GENSIO_FUNCTIONS(X) \
    X(gensio_close) \
    X(gensio_default_os_hnd) \
    X(gensio_err_to_str) \
    X(gensio_free) \
    X(gensio_open) \
    X(gensio_open_nochild) \
    X(gensio_os_funcs_alloc_waiter) \
    X(gensio_os_funcs_set_vlog) \
    X(gensio_os_funcs_wait) \
    X(gensio_os_funcs_wake) \
    X(gensio_os_proc_cleanup) \
    X(gensio_os_proc_setup) \
    X(gensio_set_read_callback_enable) \
    X(gensio_set_write_callback_enable) \
    X(gensio_to_sergensio) \
    X(gensio_write) \
    X(sergensio_baud) \
    X(sergensio_datasize) \
    X(sergensio_dtr) \
    X(sergensio_flowcontrol) \
    X(sergensio_flush) \
    X(sergensio_parity) \
    X(sergensio_rts) \
    X(sergensio_stopbits) \
    X(str_to_gensio) \
    X(str_to_gensio_child)

struct Library
{
#define X(name) decltype(&::name) name = nullptr;
    ROIPVOX_GENSIO_FUNCTIONS(X)
#undef X
};

// The library's soname, as its runtime package installs it.
constexpr char kLibraryFile[] = "libgensio.so.4";
constexpr char kLibraryPackage[] = "libgensio4";

// Loaded once for the process; its functions, or why they are missing.
struct Loaded
{
    Library functions;
    std::string problem;
};

const Loaded &loaded()
{
    static const Loaded once = [] {
        Loaded result;
        void *handle = ::dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            result.problem = kLibraryFile;
            return result;
        }
        bool complete = true;
#define X(name)                                                                                                        \
    result.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                               \
    complete = complete && result.functions.name;
        ROIPVOX_GENSIO_FUNCTIONS(X)
#undef X
        if (!complete)
            result.problem = std::string(kLibraryFile) + " (a version without the functions this program uses)";
        return result;
    }();
    return once;
}

// Only called once loaded() said the library is there.
const Library &library()
{
    return loaded().functions;
}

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
    // The library file that could not be loaded, or empty.
    const std::string &missing() const { return m_missing; }

private:
    Service()
    {
        // The library wakes its waiting thread with SIGUSR1, and a peer that hangs up would
        // end the process by SIGPIPE on a write from our own thread.
        struct sigaction current{};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
        if (!loaded().problem.empty()) {
            m_missing = loaded().problem;
            return;
        }
        if (const int error = library().gensio_default_os_hnd(SIGUSR1, &m_os)) {
            m_failure = library().gensio_err_to_str(error);
            return;
        }
        library().gensio_os_funcs_set_vlog(m_os, [](gensio_os_funcs *, gensio_log_levels, const char *, va_list) {});
        m_waiter = library().gensio_os_funcs_alloc_waiter(m_os);
        std::promise<int> ready;
        std::future<int> started = ready.get_future();
        m_thread = std::thread([this, &ready] {
            // Signals set up where they are used: only this thread blocks SIGUSR1 and lets it in
            // while it waits.
            gensio_os_proc_data *process = nullptr;
            const int error = library().gensio_os_proc_setup(m_os, &process);
            ready.set_value(error);
            if (error)
                return;
            while (!m_stop)
                library().gensio_os_funcs_wait(m_os, m_waiter, 1, nullptr);
            library().gensio_os_proc_cleanup(process);
        });
        if (const int error = started.get()) {
            m_failure = library().gensio_err_to_str(error);
            m_thread.join();
        }
    }

    ~Service()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        library().gensio_os_funcs_wake(m_os, m_waiter);
        m_thread.join();
    }

    gensio_os_funcs *m_os = nullptr;
    gensio_waiter *m_waiter = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_failure;
    std::string m_missing;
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
    gensio_os_funcs *os = nullptr;
    bool rfc2217 = false;
    bool connected = false; // the TCP connection, before RFC 2217's negotiation
    bool stacking = false; // RFC 2217 is being put on top of it, on the library's thread
    bool ending = false; // end() has begun
    // The name looked up and the connection made ready, off our thread (see Lookup).
    bool lookedUp = false;
    int lookupError = 0;
    // The line settings as the server confirmed them, in the order they are asked.
    std::array<std::optional<unsigned>, 5> confirmed{};
    int refusedSettings = 0;
    int unconfirmedSettings = 0;
    bool writable = false;
    QByteArray received;
    QByteArray firstBytes; // the first kFirstBytes, for a refusal the server sends as it hangs up
    // The connection's first bytes, held back while they may be a server's refusal: said as the
    // reason the connection ends, never passed on as the board's.
    QByteArray screened;
    bool screening = true;
    bool pausing = false; // the library's thread is turning reads off: received is full
    bool paused = false; // reads are off until our thread takes what is held
    // What was read in the last kRefillPause, from when.
    Clock::time_point windowStart{};
    qsizetype windowBytes = 0;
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
            bool full = false;
            {
                std::lock_guard lock(self->mutex);
                if (error) {
                    self->lost = true;
                } else {
                    const auto bytes = reinterpret_cast<const char *>(buffer);
                    gensiods taken = *length;
                    // Until the line is open, what comes is no answer to anything and is let go
                    // at once: held, it would stop the library from reading the server's answers.
                    if (self->owner) {
                        // What is not taken stays with the library, which hands it over again
                        // once reads are back on.
                        const Clock::time_point now = Clock::now();
                        if (now - self->windowStart >= kRefillPause) {
                            self->windowStart = now;
                            self->windowBytes = 0;
                        }
                        taken = std::min({taken, gensiods(kHeldBytes - self->received.size()),
                                          gensiods(kHeldBytes - self->windowBytes)});
                        self->windowBytes += qsizetype(taken);
                    }
                    *length = taken;
                    self->firstBytes.append(bytes, std::min(qsizetype(taken), kFirstBytes - self->firstBytes.size()));
                    self->screen(QByteArrayView(bytes, qsizetype(taken)));
                    full = self->pausing = self->owner
                                           && (self->received.size() >= kHeldBytes || self->windowBytes >= kHeldBytes);
                }
                self->wake();
                self->tellOwner();
            }
            if (full) {
                library().gensio_set_read_callback_enable(io, false);
                // Our thread turns them on again (resumeReads), once it took what is held and the
                // pause is over; told again, as it may have looked while reads were being turned off.
                std::lock_guard lock(self->mutex);
                self->pausing = false;
                self->paused = true;
                self->tellOwner();
            }
            if (!error)
                return 0;
            break;
        }
        case GENSIO_EVENT_WRITE_READY: {
            // Asked for once at a time: left on, the library would call again and again.
            library().gensio_set_write_callback_enable(io, false);
            std::lock_guard lock(self->mutex);
            self->writable = true;
            self->wake();
            self->tellOwner();
            break;
        }
        default:
            return GE_NOTSUP;
        }
        // Outside the lock: the library's own locks come first.
        if (event == GENSIO_EVENT_READ)
            library().gensio_set_read_callback_enable(io, false);
        else
            library().gensio_set_write_callback_enable(io, false);
        return 0;
    }

    // The connection is made: RFC 2217's Telnet goes on top of it at once, as the library does
    // when both are named together, so that the server hears our offer as early as it would.
    // Made apart, the negotiation has a bound of its own: until the server answers the offer, the
    // library's Telnet layer holds back what the server sends, and once its buffer is full it makes
    // the connection read again and again at full speed, a whole core for the library's 4 s.
    static void connectedDone(gensio *io, int error, void *data)
    {
        auto *self = static_cast<NetworkConnection *>(data);
        gensio *telnet = nullptr;
        bool stack;
        {
            // An open given up meanwhile is being closed: nothing goes on top of it.
            std::lock_guard lock(self->mutex);
            stack = !error && self->rfc2217 && !self->ending;
            self->stacking = stack;
        }
        if (stack) {
            error = library().str_to_gensio_child(io, "telnet(rfc2217)", self->os, event, self, &telnet);
            if (!error)
                error = library().gensio_open_nochild(telnet, openDone, self);
        }
        std::lock_guard lock(self->mutex);
        self->stacking = false;
        if (telnet)
            self->io = telnet; // freeing it frees the connection below it
        self->connected = true;
        if (error || !self->rfc2217) {
            self->opened = true;
            self->openError = error;
        }
        self->wake();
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

    template<std::size_t setting>
    static void settingDone(sergensio *, int error, unsigned int value, void *data)
    {
        auto *self = static_cast<NetworkConnection *>(data);
        std::lock_guard lock(self->mutex);
        // The library gives up on an answer after its own while: not confirmed, not refused.
        if (error == GE_TIMEDOUT)
            ++self->unconfirmedSettings;
        else if (error)
            ++self->refusedSettings;
        else
            self->confirmed[setting] = value;
        self->wake();
    }

    // With the mutex held: what came, in order, to whoever reads the line once it is open.
    void screen(QByteArrayView bytes)
    {
        if (!screening) {
            if (owner)
                received.append(bytes);
            return;
        }
        screened.append(bytes);
        if (mayBeRefusal(screened))
            return;
        screening = false;
        if (owner)
            received.append(screened);
        screened.clear();
    }

    static bool mayBeRefusal(const QByteArray &bytes)
    {
        return std::any_of(kInUseTexts.begin(), kInUseTexts.end(), [&bytes](const char *text) {
            const QByteArrayView refusal(text);
            // Its line end may follow; a server that goes on past that is not refusing.
            return refusal.startsWith(bytes) || (bytes.startsWith(refusal) && bytes.size() <= refusal.size() + 2);
        });
    }

    // With the mutex held.
    bool settingsAnswered() const
    {
        return refusedSettings > 0 || unconfirmedSettings > 0
               || std::all_of(confirmed.begin(), confirmed.end(), [](const auto &value) { return value.has_value(); });
    }

    // Ends the connection and frees it; false when the library never said it was done, and the
    // state must then outlive us.
    bool end()
    {
        {
            std::unique_lock lock(mutex);
            owner = nullptr;
            ending = true;
            // io changes while RFC 2217 is put on top of it: closed is the one on top.
            changed.wait(lock, [this] { return !stacking; });
        }
        if (!io)
            return true;
        if (library().gensio_close(io, closeDone, this) == 0) {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, kCloseWait, [this] { return closed; }))
                return false;
        }
        library().gensio_free(io);
        io = nullptr;
        return true;
    }
};

namespace {

// Ends the connection; one the library never said it was done with is let go of, not freed, as the
// library may still call it.
void finish(std::unique_ptr<NetworkConnection> &connection)
{
    if (!connection->end())
        connection.release();
}

// The connection alone: RFC 2217's Telnet goes on top of it once it is made (see open).
std::string tcpText(const NetworkPort &port)
{
    const std::string host = port.host.toStdString();
    const std::string address = (port.host.contains(QLatin1Char(':')) ? "ipv6," : "") + host + ","
                                + std::to_string(port.port);
    // Small texts each way: sent at once, not gathered for a fuller packet.
    return "tcp(nodelay)," + address;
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

namespace {

// A name lookup blocks for as long as the system's resolver likes (a name server that never
// answers: tens of seconds), so the connection is made ready on a thread of its own. An open that
// stops waiting for it leaves it behind, and what it made is freed there.
struct Lookup
{
    std::mutex mutex;
    NetworkConnection *waiter = nullptr; // none once the open stopped waiting
};

void startLookup(const std::shared_ptr<Lookup> &lookup, const std::string &text, gensio_os_funcs *os,
                 NetworkConnection *state)
{
    std::thread([lookup, text, os, state] {
        gensio *io = nullptr;
        const int error = library().str_to_gensio(text.c_str(), os, NetworkConnection::event, state, &io);
        std::lock_guard lock(lookup->mutex);
        if (!lookup->waiter) {
            if (!error)
                library().gensio_free(io);
            return;
        }
        std::lock_guard stateLock(state->mutex);
        state->io = error ? nullptr : io;
        state->lookupError = error;
        state->lookedUp = true;
        state->wake();
    }).detach();
}

std::string parityName(unsigned parity)
{
    switch (parity) {
    case SERGENSIO_PARITY_NONE:
        return "no";
    case SERGENSIO_PARITY_ODD:
        return "odd";
    case SERGENSIO_PARITY_EVEN:
        return "even";
    case SERGENSIO_PARITY_MARK:
        return "mark";
    case SERGENSIO_PARITY_SPACE:
        return "space";
    }
    return "unknown (" + std::to_string(parity) + ")";
}

// What the server set, when it is not the board's 9600 8N1 without flow control; empty when it is.
std::string wrongSettings(const std::array<std::optional<unsigned>, 5> &confirmed)
{
    const unsigned baud = *confirmed[0], bits = *confirmed[1], parity = *confirmed[2], stop = *confirmed[3],
                   flow = *confirmed[4];
    if (baud == 9600 && bits == 8 && parity == SERGENSIO_PARITY_NONE && stop == 1 && flow == SERGENSIO_FLOWCONTROL_NONE)
        return {};
    return std::to_string(baud) + " baud, " + std::to_string(bits) + " data bits, " + parityName(parity)
           + " parity, " + (stop == 3 ? std::string("1.5") : std::to_string(stop)) + " stop bit"
           + (stop == 1 ? "" : "s") + (flow == SERGENSIO_FLOWCONTROL_NONE ? "" : ", flow control on");
}

} // namespace

void NetworkLine::open(const NetworkPort &port)
{
    close();
    const std::string name = port.hostAndPort().toStdString();
    const std::string host = port.host.toStdString();
    Service &service = Service::instance();
    if (!service.missing().empty())
        throw SerialError("Network ports need the package " + std::string(kLibraryPackage) + " (" + service.missing()
                              + " could not be loaded)",
                          SerialError::Reason::LibraryMissing);
    if (!service.os())
        throw SerialError("The network library could not start: " + service.failure());

    auto connection = std::make_unique<NetworkConnection>();
    NetworkConnection *state = connection.get();
    const auto forget = [&connection] { finish(connection); };
    m_opening = state;
    ++m_opens;
    const auto notOpening = qScopeGuard([this] { m_opening = nullptr; });
    state->rfc2217 = port.kind == NetworkPort::Kind::Rfc2217;
    // A server that hangs up on an RFC 2217 client may have said why in words the library's
    // Telnet layer dropped with the connection (see refusesWithoutTelnet).
    const auto hungUp = [this, &port, &name](const SerialError &failure) {
        if (failure.reason() == SerialError::Reason::ClosedAtOnce && port.kind == NetworkPort::Kind::Rfc2217
            && refusesWithoutTelnet(port))
            return inUseError(name);
        return failure;
    };
    try {
        connect(state, port);
    } catch (const SerialError &failure) {
        forget();
        throw hungUp(failure);
    }
    if (const auto failure = opening(state, Clock::now() + kNegotiationWait, name, [state] { return state->opened; })) {
        forget();
        if (failure->reason() == SerialError::Reason::NoAnswer)
            throw SerialError(name + " did not finish RFC 2217's negotiation within 2 s: it is no RFC 2217 server, or "
                              "it sent the board's bytes before answering",
                              SerialError::Reason::LineSettings);
        throw hungUp(*failure);
    }

    // What the server held for a client before us is no answer to anything we send: emptied,
    // here and at the server, before the line is set as a local one is.
    sergensio *serial = port.kind == NetworkPort::Kind::Rfc2217 ? library().gensio_to_sergensio(state->io) : nullptr;
    {
        std::lock_guard lock(state->mutex);
        state->received.clear();
        state->paused = false;
        state->refusedSettings = port.kind == NetworkPort::Kind::Rfc2217 && !serial ? 1 : 0;
    }
    library().gensio_set_read_callback_enable(state->io, true);
    if (serial) {
        library().sergensio_flush(serial, SERGENSIO_FLUSH_RCV_XMIT_BUFFERS);
        const std::array<int, 5> asked{
            library().sergensio_baud(serial, 9600, NetworkConnection::settingDone<0>, state),
            library().sergensio_datasize(serial, 8, NetworkConnection::settingDone<1>, state),
            library().sergensio_parity(serial, SERGENSIO_PARITY_NONE, NetworkConnection::settingDone<2>, state),
            library().sergensio_stopbits(serial, 1, NetworkConnection::settingDone<3>, state),
            library().sergensio_flowcontrol(serial, SERGENSIO_FLOWCONTROL_NONE, NetworkConnection::settingDone<4>, state),
        };
        library().sergensio_dtr(serial, SERGENSIO_DTR_ON, NetworkConnection::signalDone, state);
        library().sergensio_rts(serial, SERGENSIO_RTS_ON, NetworkConnection::signalDone, state);
        std::lock_guard lock(state->mutex);
        state->refusedSettings += int(std::count_if(asked.begin(), asked.end(), [](int error) { return error != 0; }));
    }
    bool settled = waitUntil(state, Clock::now() + kSettingsWait, [state, serial] {
        return state->lost || !serial || state->settingsAnswered() || state->openGivenUp;
    });
    bool lost;
    bool inUse;
    int refused;
    std::string wrong;
    {
        std::lock_guard lock(state->mutex);
        lost = state->lost;
        inUse = saysInUse(state->firstBytes);
        refused = state->refusedSettings;
        settled = settled && state->unconfirmedSettings == 0;
        if (serial && settled && !refused && !lost)
            wrong = wrongSettings(state->confirmed);
        // Said before the line was set: no answer to us either.
        state->received.clear();
    }
    if (givenUp(state)) {
        forget();
        throw givenUpError(name);
    }
    if (lost || inUse) {
        forget();
        if (inUse)
            throw inUseError(name);
        throw hungUp(closedAtOnce(name));
    }
    if (refused) {
        forget();
        throw SerialError(name + " does not take serial line settings: the server refused RFC 2217's COM-PORT-OPTION "
                          "or a setting, so the line's speed is unknown",
                          SerialError::Reason::LineSettings);
    }
    if (!settled) {
        forget();
        throw SerialError(name + " did not confirm the line settings (9600 baud, 8 data bits, no parity, 1 stop bit) "
                          "within 4 s",
                          SerialError::Reason::LineSettings);
    }
    if (!wrong.empty()) {
        forget();
        throw SerialError(name + " set its line to " + wrong
                              + " when asked for 9600 baud, 8 data bits, no parity, 1 stop bit",
                          SerialError::Reason::LineSettings);
    }
    {
        std::lock_guard lock(state->mutex);
        state->owner = this;
        // What came since the checks above, a hang-up included, was told to nobody.
        if (!state->received.isEmpty() || state->paused || state->lost)
            state->tellOwner();
    }
    m_connection = std::move(connection);
}

void NetworkLine::connect(NetworkConnection *state, const NetworkPort &port)
{
    const std::string name = port.hostAndPort().toStdString();
    const std::string host = port.host.toStdString();
    Service &service = Service::instance();
    const auto deadline = Clock::now() + kConnectTimeout;

    const auto lookup = std::make_shared<Lookup>();
    lookup->waiter = state;
    try {
        startLookup(lookup, tcpText(port), service.os(), state);
    } catch (const std::system_error &error) {
        throw SerialError("Could not look up " + host + ": " + error.what());
    }
    const bool lookedUp = waitUntil(state, deadline, [state] { return state->lookedUp || state->openGivenUp; });
    {
        std::lock_guard lock(lookup->mutex);
        lookup->waiter = nullptr;
    }
    if (givenUp(state))
        throw givenUpError(name);
    if (!lookedUp)
        throw SerialError("The name " + host + " could not be looked up: the name server did not answer within 10 s",
                          SerialError::Reason::LookupFailed);
    if (const int error = state->lookupError) {
        // The name may well exist: it was the lookup that failed (EAI_AGAIN, EAI_FAIL).
        if (error == GE_RETRY)
            throw SerialError("The name " + host + " could not be looked up: no name server answered",
                              SerialError::Reason::LookupFailed);
        if (error == GE_NAME_SERVER_FAILURE || error == GE_UNKNOWN_NAME_ERROR)
            throw SerialError("The name " + host + " could not be looked up: " + library().gensio_err_to_str(error),
                              SerialError::Reason::LookupFailed);
        if (error == GE_NOTFOUND || (error >= GE_UNKNOWN_NAME_ERROR && error <= GE_NAME_NET_NOT_UP))
            throw SerialError("Could not find host " + host, SerialError::Reason::NoSuchHost);
        throw SerialError("Could not connect to " + name + ": " + library().gensio_err_to_str(error));
    }

    state->os = service.os();
    if (const int error = library().gensio_open(state->io, NetworkConnection::connectedDone, state))
        throw SerialError("Could not connect to " + name + ": " + library().gensio_err_to_str(error));
    if (const auto failure = opening(state, deadline, name, [state] { return state->connected; }))
        throw *failure;
}

// A server refuses a second client in words and hangs up at once. On an RFC 2217 port it may
// hang up before our Telnet layer has finished its negotiation, and the library then drops the
// words with the connection; the connection alone, asked again, hears them as they are said.
bool NetworkLine::refusesWithoutTelnet(const NetworkPort &port)
{
    auto probe = std::make_unique<NetworkConnection>();
    NetworkConnection *state = probe.get();
    const auto forget = [&probe] { finish(probe); };
    // A stop ends this wait too; the open's own state is back before the probe's is freed.
    const auto restore = qScopeGuard([this, opening = m_opening] { m_opening = opening; });
    m_opening = state;
    try {
        connect(state, port);
    } catch (const SerialError &) {
        forget();
        if (givenUp(state))
            throw;
        return false;
    }
    library().gensio_set_read_callback_enable(state->io, true);
    waitUntil(state, Clock::now() + kRefusalWait, [state] {
        return state->lost || state->openGivenUp || saysInUse(state->firstBytes) || state->firstBytes.size() >= kFirstBytes;
    });
    bool inUse;
    {
        std::lock_guard lock(state->mutex);
        inUse = saysInUse(state->firstBytes);
    }
    const bool stopped = givenUp(state);
    forget();
    if (stopped)
        throw givenUpError(port.hostAndPort().toStdString());
    return inUse;
}

bool NetworkLine::waitUntil(NetworkConnection *state, Clock::time_point deadline, const std::function<bool()> &ready)
{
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

std::optional<SerialError> NetworkLine::opening(NetworkConnection *state, std::chrono::steady_clock::time_point deadline,
                                                const std::string &name, const std::function<bool()> &done)
{
    const bool answered = waitUntil(state, deadline, [state, &done] {
        return done() || state->openError != 0 || state->openGivenUp;
    });
    if (givenUp(state))
        return SerialError("The connection to " + name + " was given up");
    if (!answered)
        return SerialError(name + " did not answer", SerialError::Reason::NoAnswer);
    std::lock_guard lock(state->mutex);
    switch (state->openError) {
    case 0:
        return std::nullopt;
    case GE_REMCLOSE:
        return closedAtOnce(name);
    case GE_CONNREFUSE:
        return SerialError("Connection refused by " + name, SerialError::Reason::Refused);
    case GE_TIMEDOUT:
    case GE_HOSTDOWN:
    case GE_NOTREADY:
        return SerialError(name + " did not answer", SerialError::Reason::NoAnswer);
    default:
        return SerialError("Could not connect to " + name + ": " + library().gensio_err_to_str(state->openError));
    }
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
    NetworkConnection *state = m_connection.get();
    if (state->io) {
        if (sergensio *serial = library().gensio_to_sergensio(state->io)) {
            // Within one program the exchange keeps the pause before its next open. But the next
            // client may be another program, and the server may close its device and open it
            // again a moment apart, too briefly for a board to see its line closed: the modem
            // lines stay down for the board's pause before the connection ends, as a local port's
            // close leaves them.
            library().sergensio_dtr(serial, SERGENSIO_DTR_OFF, NetworkConnection::signalDone, state);
            library().sergensio_rts(serial, SERGENSIO_RTS_OFF, NetworkConnection::signalDone, state);
            std::unique_lock lock(state->mutex);
            state->changed.wait_for(lock, std::chrono::milliseconds(protocol::kPauseBetweenExchangesMs),
                                    [state] { return state->lost; });
        }
    }
    m_unwritten.clear();
    finish(m_connection);
    m_connection.reset();
}

QByteArray NetworkLine::takeReceived()
{
    if (!m_connection)
        return {};
    NetworkConnection *state = m_connection.get();
    QByteArray taken;
    {
        std::lock_guard lock(state->mutex);
        taken = std::exchange(state->received, QByteArray());
    }
    resumeReads();
    return taken;
}

void NetworkLine::resumeReads()
{
    NetworkConnection *state = m_connection.get();
    Clock::time_point at;
    {
        std::lock_guard lock(state->mutex);
        if (!state->paused || state->pausing || state->lost || state->received.size() >= kHeldBytes)
            return;
        state->paused = false;
        at = state->windowStart + kRefillPause;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
    if (wait.count() <= 0) {
        library().gensio_set_read_callback_enable(state->io, true);
        return;
    }
    QTimer::singleShot(wait, this, [this, state, opens = m_opens] {
        // Only for the connection that paused.
        if (m_connection && m_opens == opens)
            library().gensio_set_read_callback_enable(state->io, true);
    });
}

SerialError::Reason NetworkLine::lostReason() const
{
    if (!m_connection)
        return SerialError::Reason::Other;
    std::lock_guard lock(m_connection->mutex);
    if (saysInUse(m_connection->firstBytes))
        return SerialError::Reason::InUse;
    return m_connection->firstBytes.isEmpty() ? SerialError::Reason::ClosedAtOnce : SerialError::Reason::Other;
}

bool NetworkLine::startWrite(const QByteArray &bytes)
{
    if (!m_connection)
        return false;
    m_unwritten = bytes;
    continueWrite();
    return true;
}

void NetworkLine::continueWrite()
{
    NetworkConnection *state = m_connection.get();
    if (!state || m_unwritten.isEmpty())
        return;
    {
        std::lock_guard lock(state->mutex);
        if (state->lost)
            return; // dropped() says so
        state->writable = false;
    }
    gensiods count = 0;
    if (library().gensio_write(state->io, &count, m_unwritten.constData(), gensiods(m_unwritten.size()), nullptr) != 0) {
        std::lock_guard lock(state->mutex);
        state->lost = true;
        state->tellOwner();
        return;
    }
    m_unwritten.remove(0, qsizetype(count));
    if (m_unwritten.isEmpty()) {
        emit written();
        return;
    }
    // The library says when the server takes more; a server that never does is the exchange's
    // stalled line, not a wait of ours.
    library().gensio_set_write_callback_enable(state->io, true);
}

void NetworkLine::tell()
{
    if (!m_connection)
        return;
    bool data;
    bool lost;
    bool writable;
    {
        std::lock_guard lock(m_connection->mutex);
        m_connection->telling = false;
        data = !m_connection->received.isEmpty();
        lost = m_connection->lost && !m_connection->lostTold;
        m_connection->lostTold = m_connection->lost;
        writable = m_connection->writable;
    }
    resumeReads();
    if (writable && !m_unwritten.isEmpty())
        continueWrite();
    // What came before the connection broke is read first.
    if (data)
        emit dataArrived();
    if (lost && m_connection)
        emit dropped();
}

} // namespace platform
