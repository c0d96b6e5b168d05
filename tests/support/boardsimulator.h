#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class QSocketNotifier;

// The board's side of the line on the master end of a pseudo-terminal. It notices the program
// opening the other end, announces its stored settings, takes the wake-up byte, the settings text
// and the beacon text, acknowledges the settings text, and logs every byte with its time. It says
// only the literal bytes it is given: never through the program's own encoder.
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
    QByteArray storedSettings = "0512003000010";
    QByteArray storedBeacon = "0      0";
    // Bytes sent instead of the stored settings; nothing is sent when silent.
    std::optional<QByteArray> announcement;
    bool silent = false;
    int announcementDelayMs = 300;
    // The reply to a settings text; empty means no reply at all.
    QByteArray acknowledgement = "\r\nCONFOK\r\n";
    QByteArray beaconReply = "\r\nCWOK\r\n";

    // Everything received since the program last opened the line, in arrival order.
    QByteArray received() const;
    const QList<Arrival> &arrivals() const { return m_arrivals; }
    Clock::time_point openedAt() const { return m_openedAt; }

    void send(const QByteArray &bytes);
    // Sends chunk every intervalMs while the program holds the line open.
    void startStreaming(const QByteArray &chunk, int intervalMs);
    void stopStreaming();
    // The cable is pulled: the line is gone for good.
    void hangUp();

signals:
    void openedByProgram();
    void closedByProgram();

private:
    void watchLineSettings();
    void readFromProgram();
    void takeCommands();
    void announce();

    int m_master = -1;
    int m_slave = -1; // held all our life: with no holder the master reports hang-up and spins
    QString m_slavePath;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_lineWatch;
    QTimer m_announceTimer;
    QTimer m_streamTimer;
    QByteArray m_streamChunk;
    bool m_openByProgram = false;
    Clock::time_point m_openedAt{};
    QList<Arrival> m_arrivals;

    enum class Expecting { WakeUp, Settings, Beacon };
    Expecting m_expecting = Expecting::WakeUp;
    QByteArray m_pending;
};
