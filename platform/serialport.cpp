#include "platform/serialport.h"

#include "platform/devicepath.h"
#include "platform/networkline.h"
#include "platform/networkport.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <utility>

namespace platform {

namespace {

SerialError::Reason openFailure(const QSerialPort &port, const QString &path)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return SerialError::Reason::NoSuchPort;
    case QSerialPort::PermissionError: {
        // Qt says "permission" both for a device we may not use and for one another program
        // holds (its lock, or the system's exclusive mode): the file's own rights tell them apart.
        const QFileInfo device(path);
        if (!device.exists())
            return SerialError::Reason::NoSuchPort;
        return device.isReadable() && device.isWritable() ? SerialError::Reason::InUse
                                                           : SerialError::Reason::PermissionDenied;
    }
    default:
        return QFileInfo::exists(path) ? SerialError::Reason::Other : SerialError::Reason::NoSuchPort;
    }
}

} // namespace

SerialPort::SerialPort(QObject *parent)
    : SerialLine(parent)
{
    setObjectName(QStringLiteral("LazSerial"));
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::ReadError && error != QSerialPort::WriteError && error != QSerialPort::ResourceError)
            return;
        // The device went away (an adapter pulled, the line hung up), or took no more of a write.
        // Reads do not say so: they go on returning nothing, as before. But the system signals the
        // dead line again and again, which would keep a core busy for as long as the port stays
        // open, so our side of it is let go. Not from inside the signal: the notifier that raised
        // it is still at work.
        const int session = m_session;
        QMetaObject::invokeMethod(
            this,
            [this, session] {
                if (session == m_session && m_port.isOpen())
                    loseLine();
            },
            Qt::QueuedConnection);
    });
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::dataArrived);
    connect(&m_port, &QSerialPort::bytesWritten, this, [this] {
        if (m_writing && !m_remote && m_port.bytesToWrite() == 0)
            tellWritten(true);
    });
}

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::open()
{
    if (m_active)
        return;
    if (m_network && m_network->isOpening())
        throw SerialError("The port " + m_device.toStdString() + " is still being opened");
    if (isNetworkPortName(m_device)) {
        openNetwork();
        return;
    }
    const QString path = devicePath(m_device);
    m_port.setPortName(path);
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite))
        throw SerialError("Could not open device " + path.toStdString(), openFailure(m_port, path));
    // Whatever the board sent before we were listening is not an answer to anything we sent.
    // Emptied at once, before the modem lines rise: a board answers the open soon after.
    m_port.clear(QSerialPort::AllDirections);
    // Some lines (a pseudo-terminal, a few adapters) have no modem lines: that is no failure.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
    m_remote = false;
    m_active = true;
    m_lineLost = false;
    ++m_session;
}

void SerialPort::openNetwork()
{
    const auto parsed = parseNetworkPort(m_device);
    if (const QString *problem = std::get_if<QString>(&parsed))
        throw SerialError(m_device.toStdString() + ": " + problem->toStdString());
    if (!m_network) {
        m_network = std::make_unique<NetworkLine>();
        m_network->setServesEventsWhileOpening(m_servesEventsWhileOpening);
        connect(m_network.get(), &NetworkLine::dataArrived, this, &SerialPort::dataArrived);
        connect(m_network.get(), &NetworkLine::dropped, this, [this] {
            if (m_active && m_remote && !m_lineLost)
                loseLine();
        });
        connect(m_network.get(), &NetworkLine::written, this, [this] {
            if (m_writing && m_remote)
                tellWritten(true);
        });
    }
    m_network->open(std::get<NetworkPort>(parsed));
    m_remote = true;
    m_active = true;
    m_lineLost = false;
    ++m_session;
}

void SerialPort::setServesEventsWhileOpening(bool serves)
{
    m_servesEventsWhileOpening = serves;
    if (m_network)
        m_network->setServesEventsWhileOpening(serves);
}

void SerialPort::close()
{
    if (!m_active) {
        if (m_network && m_network->isOpening())
            m_network->giveUpOpen();
        return;
    }
    // From here on the port counts as closed, whatever the steps below let run meanwhile.
    m_active = false;
    // Bytes of a write the line never took are dropped, never sent late.
    const bool unfinished = std::exchange(m_writing, false);
    if (m_remote) {
        m_network->close();
    } else if (m_port.isOpen()) {
        if (!unfinished)
            m_port.flush();
        m_port.clear(QSerialPort::AllDirections);
        m_port.setRequestToSend(false);
        m_port.setDataTerminalReady(false);
        m_port.close();
        m_port.clearError();
    }
    emit closed();
}

QByteArray SerialPort::readAvailable()
{
    if (!m_active)
        throw SerialError("ComPort error: can not read from a closed port.");
    if (m_remote)
        return m_network->takeReceived();
    if (!m_port.isOpen())
        return {};
    // Bytes that reached the system since the event loop last looked belong to this read too.
    m_port.waitForReadyRead(0);
    m_port.clearError();
    return m_port.readAll();
}

bool SerialPort::write(const QByteArray &bytes)
{
    if (!m_active || m_lineLost || (m_remote ? !m_network->isOpen() : !m_port.isOpen()))
        return false;
    m_writing = true;
    if (bytes.isEmpty()) {
        tellWritten(true);
        return true;
    }
    if (m_remote ? !m_network->startWrite(bytes) : m_port.write(bytes) != bytes.size()) {
        // Said from the event loop, as a write that completes is: the caller is still in write().
        const int session = m_session;
        QMetaObject::invokeMethod(
            this,
            [this, session] {
                if (session == m_session && m_writing && !m_lineLost)
                    loseLine();
            },
            Qt::QueuedConnection);
    }
    return true;
}

void SerialPort::tellWritten(bool complete)
{
    const int session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session, complete] {
            if (session != m_session || !m_writing)
                return;
            m_writing = false;
            emit written(complete);
        },
        Qt::QueuedConnection);
}

void SerialPort::loseLine()
{
    m_lostReason = SerialError::Reason::Other;
    if (m_remote) {
        m_lostReason = m_network->lostReason();
        m_network->close();
    } else {
        m_port.clear(QSerialPort::Output);
        m_port.close();
        m_port.clearError();
    }
    m_lineLost = true;
    if (std::exchange(m_writing, false))
        emit written(false);
    emit lineLost();
}

} // namespace platform
