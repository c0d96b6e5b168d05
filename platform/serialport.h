#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

class NetworkLine;

// Raised where the board's line cannot be used; the window decides whether it is caught.
class SerialError : public std::runtime_error
{
public:
    // Why an open failed, for a program that tells its user what to do about it.
    enum class Reason {
        Other,
        NoSuchPort,
        PermissionDenied,
        InUse,
        // A network port: nothing listens there, the host name is unknown, the name server did
        // not answer, the host did not answer in time, the connection closed before a word (with a
        // tunnel: nothing serves the port at its far end), the server's line is not 9600 8N1 or
        // cannot be told to be, or this build has no network ports.
        Refused,
        NoSuchHost,
        LookupFailed,
        NoAnswer,
        ClosedAtOnce,
        LineSettings,
        Unsupported,
        // The network library this build uses is not installed (its package is named).
        LibraryMissing,
    };

    explicit SerialError(const std::string &message, Reason reason = Reason::Other)
        : std::runtime_error(message)
        , m_reason(reason)
    {
    }
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// What the board's exchanges need of a line, and what they hear from it: the serial port below,
// or a stand-in in tests.
class SerialLine : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // True from a successful open until a close begins, even if the device has gone away since.
    virtual bool Active() const = 0;
    // The device went away under the open port, or a write could not put its bytes on it. Active
    // stays true until close.
    virtual bool isLineLost() const = 0;
    // Throws SerialError.
    virtual void open() = 0;
    virtual void close() = 0;
    // Every byte that came and was not read yet; throws SerialError on a closed port.
    virtual QByteArray readAvailable() = 0;
    // Starts sending and returns at once; written() answers it. False when the port is not open.
    virtual bool write(const QByteArray &bytes) = 0;

signals:
    // Bytes are waiting for readAvailable.
    void dataArrived();
    // The device went away under an open port (an adapter pulled, the line hung up), or a write
    // failed on it.
    void lineLost();
    // A close has let go of the port.
    void closed();
    // The bytes of the last write all reached the line (complete), or the write failed.
    void written(bool complete);
};

// The window's one serial port: 9600 baud, 8N1, no flow control, raw bytes both ways. A device
// name opens a local port; rfc2217://HOST:PORT and socket://HOST:PORT a board served over the
// network, which behaves the same: a connection that breaks is a lost line.
class SerialPort : public SerialLine
{
    Q_OBJECT

public:
    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    QString Device() const { return m_device; }
    void setDevice(const QString &portName) { m_device = portName; }

    bool Active() const override { return m_active; }
    // Our side of a lost line has been let go already, so that the system can give the device its
    // name back.
    bool isLineLost() const override { return m_lineLost; }
    // Why the line was lost, where a network peer let us see more than that it broke: InUse,
    // ClosedAtOnce or Other (see NetworkLine::lostReason).
    SerialError::Reason lineLostReason() const { return m_lostReason; }

    void open() override;
    // An open of a network port may wait seconds for its host: with this on, it serves the
    // caller's events meanwhile (a window goes on drawing and answering), and a close from one of
    // them gives the open up. Events may then start nothing else on this port.
    void setServesEventsWhileOpening(bool serves);
    void close() override;
    QByteArray readAvailable() override;
    // Starts sending the bytes and returns at once; written() says when every one reached the line.
    // False when the port is not open: it takes nothing then, and loses nothing. A write that fails
    // on an open port loses the line (isLineLost, lineLost), and what did not go never follows: a
    // board that heard part of a text must hear nothing more, so a close drops what is still
    // waiting to go instead of sending it.
    bool write(const QByteArray &bytes) override;

private:
    void loseLine();
    void openNetwork();
    void tellWritten(bool complete);

    QSerialPort m_port;
    QString m_device = QStringLiteral("COM1");
    bool m_active = false;
    bool m_lineLost = false;
    SerialError::Reason m_lostReason = SerialError::Reason::Other;
    int m_session = 0; // counts opens, so that letting go of a dead line never hits a later one
    std::unique_ptr<NetworkLine> m_network; // made at the first network open, kept for the next
    bool m_remote = false; // the open line is m_network
    bool m_servesEventsWhileOpening = false;
    bool m_writing = false; // a write has bytes that have not reached the line
};

} // namespace platform
