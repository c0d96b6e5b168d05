// The far side of the page tests' stand-in for a browser's serial port: a simulated board on a
// pseudo-terminal, and our serial layer holding its line, driven by JSON lines on standard input.
// Every byte the board hears is logged with its time, as the window's tests log it.
//
//   in:  {"cmd":"open"} {"cmd":"write","hex":"2a"} {"cmd":"close"} {"cmd":"hangup"} {"cmd":"log"}
//        {"cmd":"board","settings":"...","beacon":"...","silent":true,"announce":"HEX","ack":"HEX",
//         "delay":300,"stream":"HEX","streamMs":100}
//   out: {"ev":"ready","path":"/dev/pts/N"} {"ev":"opened"} {"ev":"error","message":"..."}
//        {"ev":"data","hex":"..."} {"ev":"lost"} {"ev":"closed"} {"ev":"log",...}
#include "boardsimulator.h"

#include "platform/serialport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

// Compact JSON keeps an event on one line and the added newline ends it, which is how a reader
// tells events apart. The flush matters because stdout into a pipe is buffered in blocks, so
// without it the test would wait for an event still held here.
void say(const QJsonObject &event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    BoardSimulator board;
    if (!board.isValid()) {
        say({{"ev", "error"}, {"message", "no pseudo-terminal available"}});
        return 1;
    }
    // Declared after the board, so it is destroyed before it.
    platform::SerialPort port;
    port.setDevice(board.portPath());
    QObject::connect(&port, &platform::SerialPort::dataArrived, [&] {
        if (port.Active())
            say({{"ev", "data"}, {"hex", QString::fromLatin1(port.readAvailable().toHex())}});
    });
    QObject::connect(&port, &platform::SerialPort::lineLost, [&] { say({{"ev", "lost"}}); });

    // Runs one command. Only open, close and log answer with an event of their own; write, hangup,
    // board and an unknown cmd print nothing here.
    auto handle = [&](const QJsonObject &command) {
        const QString cmd = command.value("cmd").toString();
        if (cmd == "open") {
            // A failed open is an expected outcome that the test wants to see, so it becomes an
            // error event instead of an exception escaping through the event loop.
            try {
                port.open();
                say({{"ev", "opened"}});
            } catch (const platform::SerialError &error) {
                say({{"ev", "error"}, {"message", QString::fromStdString(error.what())}});
            }
        } else if (cmd == "write") {
            port.write(QByteArray::fromHex(command.value("hex").toString().toLatin1()));
        } else if (cmd == "close") {
            port.close();
            say({{"ev", "closed"}});
        } else if (cmd == "hangup") {
            board.hangUp();
        } else if (cmd == "board") {
            // Only the keys present are applied, so {"cmd":"board","delay":50} changes the delay
            // and leaves the stored texts and replies as they were. An "ack" of "" counts as
            // present and turns the reply off.
            if (command.contains("settings"))
                board.setStoredSettings(command.value("settings").toString().toLatin1());
            if (command.contains("beacon"))
                board.setStoredBeacon(command.value("beacon").toString().toLatin1());
            if (command.contains("silent"))
                board.setSilent(command.value("silent").toBool());
            if (command.contains("announce"))
                board.setAnnouncement(QByteArray::fromHex(command.value("announce").toString().toLatin1()));
            if (command.contains("ack"))
                board.setAcknowledgement(QByteArray::fromHex(command.value("ack").toString().toLatin1()));
            if (command.contains("delay"))
                board.setAnnouncementDelayMs(command.value("delay").toInt());
            if (command.contains("stream"))
                board.startStreaming(QByteArray::fromHex(command.value("stream").toString().toLatin1()),
                                     command.value("streamMs").toInt(100));
        } else if (cmd == "log") {
            // Times are reported relative to the last opening, in fractional milliseconds: a byte
            // that came 1500 microseconds after it has ms 1.5.
            const auto opened = board.openedAt();
            QJsonArray arrivals;
            for (const BoardSimulator::Arrival &arrival : board.arrivals()) {
                const double ms = std::chrono::duration<double, std::milli>(arrival.at - opened).count();
                arrivals.append(QJsonObject{{"ms", ms}, {"hex", QString::fromLatin1(arrival.bytes.toHex())}});
            }
            say({{"ev", "log"},
                 {"arrivals", arrivals},
                 {"settings", QString::fromLatin1(board.storedSettings())},
                 {"beacon", QString::fromLatin1(board.storedBeacon())},
                 {"openByProgram", board.isOpenByProgram()}});
        }
    };

    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        // One read may bring part of a line or several lines, so the bytes are collected in input
        // first.
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) { // the test is gone
            // A descriptor at end of file stays readable, so an enabled notifier would fire again
            // and again until the loop ends.
            commands.setEnabled(false);
            port.close();
            QCoreApplication::quit();
            return;
        }
        input.append(buffer, count);
        // Handles the complete lines and keeps the rest: after one whole line and the start {"cm
        // of another, the first runs and {"cm waits for the next read.
        for (qsizetype end; (end = input.indexOf('\n')) >= 0;) {
            // Text that is not a JSON object yields an empty one, whose cmd matches nothing.
            const QJsonObject command = QJsonDocument::fromJson(input.left(end)).object();
            input.remove(0, end + 1);
            handle(command);
        }
    });

    // Announced once the handlers are connected; commands written from now on wait in the pipe
    // until exec() runs.
    say({{"ev", "ready"}, {"path", board.portPath()}});
    return application.exec();
}
