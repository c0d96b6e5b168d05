// A simulated board on a pseudo-terminal, for trying the program without hardware. It prints the
// path to choose as the port and runs until interrupted (Ctrl+C).
#include "boardsimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

// Works on the UTF-8 bytes, so characters outside ASCII pass through as their several bytes. A
// backslash before a character without a meaning of its own gives that character, so two
// backslashes give one.
QByteArray unescaped(const QString &text)
{
    // \r, \n, \0 and \xHH so that announcements with control bytes can be given on a command line.
    QByteArray bytes;
    const QByteArray raw = text.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            bytes += raw[i];
            continue;
        }
        const char code = raw[++i];
        if (code == 'r')
            bytes += '\r';
        else if (code == 'n')
            bytes += '\n';
        else if (code == '0')
            bytes += '\0';
        else if (code == 'x' && i + 2 < raw.size()) {
            // i stands on the x, so the digits are the next two bytes: for \x1B they are 1B, which
            // gives byte 27, and i moves past them. Digits that are not hex give 0. With fewer
            // than two bytes left this branch is not taken, and the x itself is added.
            bytes += char(raw.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            bytes += code;
    }
    return bytes;
}

} // namespace

// Sets the board up from the options, connects what follows its signals, and only then prints the
// port's path, so a script that waits for that line finds the board configured.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated ROIP / VOX board on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption settings(QStringLiteral("settings"), QStringLiteral("Stored settings text."),
                                      QStringLiteral("text"), QStringLiteral("0512003000010"));
    const QCommandLineOption beacon(QStringLiteral("beacon"), QStringLiteral("Stored beacon text."),
                                    QStringLiteral("text"), QStringLiteral("0      0"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never announce."));
    const QCommandLineOption announce(QStringLiteral("announce"),
                                      QStringLiteral("Announce these bytes instead (\\r \\n \\0 \\xHH)."),
                                      QStringLiteral("bytes"));
    const QCommandLineOption ack(QStringLiteral("ack"), QStringLiteral("Reply to a settings text (empty: none)."),
                                 QStringLiteral("bytes"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Announcement delay after the open, ms."),
                                   QStringLiteral("ms"), QStringLiteral("300"));
    const QCommandLineOption stream(QStringLiteral("stream"),
                                    QStringLiteral("Debug output sent every 100 ms while the stored debug flag is on "
                                                   "(roipvoxctl write --debug on)."),
                                    QStringLiteral("bytes"));
    const QCommandLineOption hangUp(QStringLiteral("hang-up-after"),
                                    QStringLiteral("Hang up after receiving this many bytes."), QStringLiteral("n"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Append a line to this file for each open of the port (\"open\") and "
                                                "each chunk of bytes heard (\"heard\" and their hex)."),
                                 QStringLiteral("file"));
    parser.addOptions({settings, beacon, silent, announce, ack, delay, stream, hangUp, log});
    // Ends the program itself for --help and for an unknown option, so the code below sees only
    // valid option names.
    parser.process(application);

    BoardSimulator board;
    if (!board.isValid()) {
        QTextStream(stderr) << "no pseudo-terminal available\n";
        return 1;
    }
    board.setStoredSettings(parser.value(settings).toUtf8());
    board.setStoredBeacon(parser.value(beacon).toUtf8());
    board.setSilent(parser.isSet(silent));
    // Text that is not a number becomes 0, an announcement without delay.
    board.setAnnouncementDelayMs(parser.value(delay).toInt());
    if (parser.isSet(announce))
        board.setAnnouncement(unescaped(parser.value(announce)));
    // isSet() tells an empty reply, given as --ack "", from an option left out: the first reaches
    // the board as empty bytes, the second leaves its own reply in place.
    if (parser.isSet(ack))
        board.setAcknowledgement(unescaped(parser.value(ack)));
    // As a board does: its debug output only while its debug flag, the settings' last byte, is on.
    if (parser.isSet(stream)) {
        const QByteArray chunk = unescaped(parser.value(stream));
        // The chunk is captured by value and the board by reference. It looks only at the last
        // stored byte: the default settings end in 0, so nothing streams until settings ending in
        // 1 are stored.
        const auto followFlag = [&board, chunk] {
            if (board.storedSettings().endsWith('1'))
                board.startStreaming(chunk, 100);
            else
                board.stopStreaming();
        };
        // Follows the settings given at the start, which were stored before the connection below
        // existed: --settings 0512003000011 streams from the beginning.
        followFlag();
        // Queued with the application as context, so the flag is read on the main thread, from its
        // event loop, and not inside the board's signal.
        QObject::connect(&board, &BoardSimulator::settingsStored, &application, followFlag, Qt::QueuedConnection);
    }
    // Asked only when given, since a missing value would convert to 0.
    if (parser.isSet(hangUp))
        board.hangUpAfterReceiving(parser.value(hangUp).toInt());
    // Written on the board's thread as things happen, unbuffered: a process that ends the board
    // with a signal still finds every line, and one reading the file meanwhile finds it current.
    QFile logFile(parser.value(log));
    // Opened for appending, so several runs can share one log. A file that cannot be opened ends
    // the program before the path is printed.
    if (parser.isSet(log)) {
        if (!logFile.open(QIODevice::Append | QIODevice::Unbuffered)) {
            QTextStream(stderr) << "cannot open " << logFile.fileName() << ": " << logFile.errorString() << "\n";
            return 1;
        }
        // A direct connection runs the write within the signal, on the thread that emits it; a
        // queued one would write the line later.
        QObject::connect(&board, &BoardSimulator::lineOpened, &board, [&logFile] { logFile.write("open\n"); },
                         Qt::DirectConnection);
        // Hex keeps a chunk on one line whatever bytes it holds: a carriage return and a newline
        // are logged as "heard 0d0a".
        QObject::connect(&board, &BoardSimulator::heard, &board,
                         [&logFile](const QByteArray &bytes) { logFile.write("heard " + bytes.toHex() + '\n'); },
                         Qt::DirectConnection);
    }

    // Qt::endl also flushes, so a program reading the path through a pipe gets it now and not when
    // this one ends.
    QTextStream(stdout) << board.portPath() << Qt::endl;
    return application.exec();
}
