#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

// The board's side of the line on the master end of a pseudo-terminal. It notices the program
// opening the other end, announces its stored settings, takes the wake-up byte, the settings text
// and the beacon text, acknowledges the settings text, and logs every byte with its time. It says
// only the literal bytes it is given, never through the program's own encoder.
//
// Like a real board it runs on its own (a thread of its own), so it hears and answers on time
// even while the window's thread is blocked.
class BoardSimulator : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    struct Arrival
    {
        Clock::time_point at;
        QByteArray bytes;
    };

    explicit BoardSimulator(QObject *parent = nullptr);
    ~BoardSimulator() override;

    bool isValid() const { return m_master >= 0; }
    QString portPath() const { return m_slavePath; }
    bool isOpenByProgram() const { return m_openByProgram; }

    // What the board has stored, and announces unless a custom announcement is set.
    QByteArray storedSettings() const;
    QByteArray storedBeacon() const;
    void setStoredSettings(const QByteArray &settings);
    void setStoredBeacon(const QByteArray &beacon);
    // Bytes sent instead of the stored settings and beacon.
    void setAnnouncement(const std::optional<QByteArray> &bytes);
    void setSilent(bool silent);
    void setAnnouncementDelayMs(int ms);
    // The reply to a settings text and to a beacon text; empty means no reply.
    void setAcknowledgement(const QByteArray &reply);
    void setBeaconReply(const QByteArray &reply);
    // Sends chunk every intervalMs while the program holds the line open.
    void startStreaming(const QByteArray &chunk, int intervalMs);
    void stopStreaming();
    // The cable is pulled after this many bytes from the program (0: at once when asked).
    void hangUpAfterReceiving(int bytes);

    // What the line had no room for and lost, since the board began: the program left it unread.
    qint64 lostBytes() const;
    // Everything received since the program last opened the line, in arrival order.
    QByteArray received() const;
    QList<Arrival> arrivals() const;
    // When the byte at this offset of received() arrived; nothing if it has not.
    std::optional<Clock::time_point> arrivalOf(qsizetype offset) const;
    Clock::time_point openedAt() const;
    // When the last announcement was handed to the line; nothing before the first.
    std::optional<Clock::time_point> announcedAt() const;

    void send(const QByteArray &bytes);
    void hangUp();

signals:
    // A settings text was stored; emitted on the board's own thread.
    void settingsStored();
    // A program opened the other end; bytes came from it. Both on the board's own thread, before
    // the board answers, so a slot connected directly has logged them by the time the program
    // could know of them.
    void lineOpened();
    void heard(const QByteArray &bytes);

private:
    void run();
    void watchTheOtherEnd(Clock::time_point now);
    // How long the board may sleep: until its next announcement or debug line, or until woken.
    int msUntilNextDeed(Clock::time_point now) const;
    void wake();
    void readFromProgram(Clock::time_point now);
    void takeCommands();
    void sendLocked(const QByteArray &bytes);
    void closeLine();

    int m_master = -1;
    QString m_slavePath;
    int m_opens = -1; // inotify on the other end: someone opened or closed it
    int m_wake[2] = {-1, -1}; // a new order for the board's thread (streaming, hang up, stop)
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_openByProgram{false};

    mutable std::mutex m_mutex; // everything below
    QByteArray m_storedSettings; // a fresh board's: the defaults of protocol/
    QByteArray m_storedBeacon;
    std::optional<QByteArray> m_announcement;
    bool m_silent = false;
    int m_announcementDelayMs = 300;
    QByteArray m_acknowledgement = "\r\nCONFOK\r\n";
    QByteArray m_beaconReply = "\r\nCWOK\r\n";
    QByteArray m_streamChunk;
    std::chrono::milliseconds m_streamInterval{0};
    Clock::time_point m_nextStream{};
    std::optional<Clock::time_point> m_announceAt;
    std::optional<Clock::time_point> m_announcedAt;
    int m_hangUpAfter = -1;
    int m_receivedCount = 0;
    qint64 m_lostBytes = 0;
    Clock::time_point m_openedAt{};
    QList<Arrival> m_arrivals;
    enum class Expecting { WakeUp, Settings, Beacon };
    Expecting m_expecting = Expecting::WakeUp;
    QByteArray m_pending;
};
