// roipvoxctl as its own process: what only a whole program shows (signals, its standard output,
// the libraries it loads). Every port is named with -p, so the machine's ports are never listed.
#include "boardsimulator.h"
#include "platform/serialport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Starts the monitor on the board's port and waits until it listens: it says so once the port is
// open and emptied of what came before.
bool startMonitor(QProcess &ctl, const BoardSimulator &board, const QStringList &extra = {})
{
    ctl.setChildProcessModifier([] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
    });
    ctl.start(QStringLiteral(ROIPVOXCTL), QStringList{u"monitor"_s, u"-p"_s, board.portPath()} + extra);
    QByteArray said;
    return ctl.waitForStarted(5000) && QTest::qWaitFor([&] {
               said += ctl.readAllStandardError();
               return said.contains("Monitoring");
           }, 5000);
}

// The stop signals as a shell leaves them to a program it starts, or SIGHUP ignored (nohup).
void startWithSignals(QProcess &ctl, const QStringList &arguments, bool hangUpIgnored = false)
{
    ctl.setChildProcessModifier([hangUpIgnored] {
        for (const int signal : {SIGINT, SIGTERM})
            ::signal(signal, SIG_DFL);
        ::signal(SIGHUP, hangUpIgnored ? SIG_IGN : SIG_DFL);
    });
    ctl.start(QStringLiteral(ROIPVOXCTL), arguments);
}

// roipvoxctl at a remote node: a session of its own whose controlling terminal is a
// pseudo-terminal, standard input, output and error on it. Closing the master is the kernel
// hanging up the terminal, as when the SSH connection drops.
struct TerminalSession
{
    int master = -1;
    QByteArray shown; // what the program wrote on its terminal

    TerminalSession()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            qFatal("no pseudo-terminal");
        ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~TerminalSession() { hangUp(); }

    void start(QProcess &ctl, const QStringList &arguments)
    {
        const QByteArray slave = ::ptsname(master);
        ctl.setChildProcessModifier([slave] {
            ::setsid();
            const int terminal = ::open(slave.constData(), O_RDWR); // becomes the controlling terminal
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(terminal, fd);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP})
                ::signal(signal, SIG_DFL);
        });
        ctl.start(QStringLiteral(ROIPVOXCTL), arguments);
    }
    bool hasShown(const QByteArray &text)
    {
        char buffer[4096];
        ssize_t count;
        while (master >= 0 && (count = ::read(master, buffer, sizeof buffer)) > 0)
            shown.append(buffer, count);
        return shown.contains(text);
    }
    void hangUp()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};

} // namespace

class tst_CtlProcess : public QObject
{
    Q_OBJECT

private slots:
    void monitorCopiesEveryByteUntilStopped_data();
    void monitorCopiesEveryByteUntilStopped();
    void monitorTimestampsEachLine();
    void monitorEndsWhenTheDeviceGoesAway();
    void monitorFollowsTheDeviceBack();
    void monitorWaitsForAPortThatIsNotThereYet();
    void outputThatFailsIsNeverReportedDone_data();
    void outputThatFailsIsNeverReportedDone();
    void outputNobodyReadsStillHearsAStop_data();
    void outputNobodyReadsStillHearsAStop();
    void noOneTakesThePortDuringAWrite();
    void completionOffersEachValue_data();
    void completionOffersEachValue();
    void signalsNeverLeaveHalfAWrite_data();
    void signalsNeverLeaveHalfAWrite();
    void stopBeforeTheCheckSaysTheWriteWasMade_data();
    void stopBeforeTheCheckSaysTheWriteWasMade();
    void portTakenBeforeTheCheckSaysTheWriteWasMade();
    void droppedSessionNeverTearsAWrite_data();
    void droppedSessionNeverTearsAWrite();
    void ctrlCTwiceAtATerminalEndsAtOnce_data();
    void ctrlCTwiceAtATerminalEndsAtOnce();
    void loadsNoDesktopLibrary();
    void networkPortsNeedTheirLibraryOnlyWhenNamed();
    void permissionDeniedSaysWhichStepIsMissing_data();
    void permissionDeniedSaysWhichStepIsMissing();
};

void tst_CtlProcess::monitorCopiesEveryByteUntilStopped_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_CtlProcess::monitorCopiesEveryByteUntilStopped()
{
    QFETCH(int, signal);

    BoardSimulator board;
    board.setSilent(true);
    QByteArray chunk;
    for (int value = 0; value < 256; ++value)
        chunk += char(value);
    chunk += "\r\nPTT ON\r\n\xC2\xA7\n";
    QProcess ctl;
    QVERIFY(startMonitor(ctl, board));
    board.startStreaming(chunk, 20);
    QTRY_VERIFY_WITH_TIMEOUT(ctl.bytesAvailable() >= 3 * chunk.size(), 5000);
    board.stopStreaming();
    QTest::qWait(100);

    ::kill(pid_t(ctl.processId()), signal);
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), 0);
    const QByteArray out = ctl.readAllStandardOutput();
    QCOMPARE(out.size() % chunk.size(), 0);
    QCOMPARE(out, chunk.repeated(out.size() / chunk.size()));
    QCOMPARE(board.received(), QByteArray()); // it only listens

    // The line was let go: the next program opens it.
    QTRY_VERIFY(!board.isOpenByProgram());
    platform::SerialPort next;
    next.setDevice(board.portPath());
    next.open();
    QVERIFY(next.Active());
}

void tst_CtlProcess::monitorTimestampsEachLine()
{
    BoardSimulator board;
    board.setSilent(true);
    QProcess ctl;
    QVERIFY(startMonitor(ctl, board, {u"--timestamps"_s}));
    const auto outputHas = [&](const QByteArray &text) { return ctl.peek(1 << 16).contains(text); };
    board.send("VOX ON\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(outputHas("VOX ON\r\n"), 5000);
    board.send("VOX "); // a line that arrives in two pieces gets one stamp
    QTRY_VERIFY_WITH_TIMEOUT(outputHas("VOX "), 5000);
    board.send("OFF\r\n");
    // Lines may end with CR alone, or LF alone, as the window's memo reads them.
    board.send("A=1\rB=2\rC=3\n");
    QTRY_VERIFY_WITH_TIMEOUT(outputHas("C=3\n"), 5000);
    ::kill(pid_t(ctl.processId()), SIGINT);
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitCode(), 0);

    const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
    const QString stamp = u"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) "_s;
    const QRegularExpression expected(u"^%1VOX ON\r\n%1VOX OFF\r\n%1A=1\r%1B=2\r%1C=3\n$"_s.arg(stamp));
    QVERIFY2(out.contains(expected), qPrintable(out));
}

void tst_CtlProcess::monitorEndsWhenTheDeviceGoesAway()
{
    BoardSimulator board;
    board.setSilent(true);
    QProcess ctl;
    QVERIFY(startMonitor(ctl, board));
    board.send("last words\n");
    QTRY_VERIFY_WITH_TIMEOUT(ctl.bytesAvailable() > 0, 5000);
    board.hangUp();
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitCode(), 1);
    QCOMPARE(ctl.readAllStandardOutput(), "last words\n"_ba);
    QVERIFY2(ctl.readAllStandardError().contains("went away"), "no word of the lost device");
}

void tst_CtlProcess::monitorFollowsTheDeviceBack()
{
    // A link that names the adapter, as /dev/serial/by-id/... does; the adapter is pulled, and a
    // new one (the same, plugged in again) comes back under the link.
    QTemporaryDir folder;
    const QString link = folder.filePath(u"usb-board-if00"_s);
    auto first = std::make_unique<BoardSimulator>();
    first->setSilent(true);
    QVERIFY(QFile::link(first->portPath(), link));
    QProcess ctl;
    ctl.start(QStringLiteral(ROIPVOXCTL), {u"monitor"_s, u"--follow"_s, u"-p"_s, link});
    QVERIFY(ctl.waitForStarted(5000));
    QByteArray err;
    const auto said = [&](const QByteArray &text) {
        err += ctl.readAllStandardError();
        return err.contains(text);
    };
    QTRY_VERIFY_WITH_TIMEOUT(said("Monitoring"), 5000);
    first->send("before\n");
    QTRY_VERIFY_WITH_TIMEOUT(ctl.peek(1024).contains("before\n"), 5000);

    first.reset(); // pulled out
    QTRY_VERIFY_WITH_TIMEOUT(said("went away; waiting for it to come back."), 5000);
    QFile::remove(link);
    BoardSimulator second;
    second.setSilent(true);
    QVERIFY(QFile::link(second.portPath(), link));
    QTRY_VERIFY_WITH_TIMEOUT(said("is back."), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(second.isOpenByProgram(), 5000);
    second.send("after\n");
    QTRY_VERIFY_WITH_TIMEOUT(ctl.peek(1024).contains("after\n"), 5000);

    ::kill(pid_t(ctl.processId()), SIGINT);
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitCode(), 0);
    QCOMPARE(ctl.readAllStandardOutput(), "before\nafter\n"_ba); // the bytes stay as they came
    const QRegularExpression stamped(u"\\d{4}-\\d\\d-\\d\\dT[0-9:.]+\\S* \\S+ went away"_s);
    QVERIFY2(QString::fromUtf8(err).contains(stamped), err.constData());
}

void tst_CtlProcess::monitorWaitsForAPortThatIsNotThereYet()
{
    // A logging service started at boot, before the adapter.
    QTemporaryDir folder;
    const QString link = folder.filePath(u"usb-board-if00"_s);
    QProcess ctl;
    ctl.start(QStringLiteral(ROIPVOXCTL), {u"monitor"_s, u"--follow"_s, u"-p"_s, link});
    QVERIFY(ctl.waitForStarted(5000));
    QByteArray err;
    const auto said = [&](const QByteArray &text) {
        err += ctl.readAllStandardError();
        return err.contains(text);
    };
    QTRY_VERIFY_WITH_TIMEOUT(said("does not exist yet; waiting for it."), 5000);
    QCOMPARE(ctl.state(), QProcess::Running);
    BoardSimulator board;
    board.setSilent(true);
    QVERIFY(QFile::link(board.portPath(), link));
    QTRY_VERIFY_WITH_TIMEOUT(said("is here."), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(board.isOpenByProgram(), 5000);
    board.send("first\n");
    QTRY_VERIFY_WITH_TIMEOUT(ctl.peek(1024).contains("first\n"), 5000);
    ::kill(pid_t(ctl.processId()), SIGTERM);
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitCode(), 0);
}

void tst_CtlProcess::outputThatFailsIsNeverReportedDone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("outputClosed"); // else it is /dev/full
    QTest::addColumn<QString>("reason");

    const QString full = u"No space left on device"_s, closed = u"Bad file descriptor"_s;
    QTest::newRow("read into a full disk") << QStringList{u"read"_s} << false << full;
    QTest::newRow("read --json into a full disk") << QStringList{u"read"_s, u"--json"_s} << false << full;
    QTest::newRow("read with output closed") << QStringList{u"read"_s} << true << closed;
    QTest::newRow("read --json with output closed") << QStringList{u"read"_s, u"--json"_s} << true << closed;
    QTest::newRow("monitor into a full disk") << QStringList{u"monitor"_s} << false << full;
}

void tst_CtlProcess::outputThatFailsIsNeverReportedDone()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, outputClosed);
    QFETCH(QString, reason);

    BoardSimulator board;
    if (arguments.constFirst() == u"monitor"_s)
        board.startStreaming("PTT ON\r\n", 50);
    QProcess ctl;
    if (outputClosed)
        ctl.setChildProcessModifier([] { ::close(1); });
    else
        ctl.setStandardOutputFile(u"/dev/full"_s);
    ctl.start(QStringLiteral(ROIPVOXCTL), arguments + QStringList{u"-p"_s, board.portPath()});
    QVERIFY(ctl.waitForFinished(15000));
    board.stopStreaming();
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QVERIFY2(ctl.exitCode() == 1, qPrintable(err));
    QVERIFY2(err.contains(u"could not write to standard output: "_s + reason), qPrintable(err));
    QVERIFY2(!err.contains(u"Read /"_s), qPrintable(err));
    QTRY_VERIFY(!board.isOpenByProgram());
    QCOMPARE(board.received(), QByteArray()); // the port never became the output
}

void tst_CtlProcess::outputNobodyReadsStillHearsAStop_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said");

    // The board sends more than a pipe holds: the monitor stops reading the port once its output
    // takes nothing, and the board's words are lost there, not kept in the monitor.
    QTest::newRow("monitor") << u"monitor"_s << 0 << QString();
    // Its few lines meet a pipe that is full already.
    QTest::newRow("read") << u"read"_s << 143
                          << u"read: stopped while standard output took nothing more; the output is incomplete."_s;
}

// Standard output is a pipe that its reader holds open and never reads, as a stuck log collector.
void tst_CtlProcess::outputNobodyReadsStillHearsAStop()
{
    QFETCH(QString, command);
    QFETCH(int, exit);
    QFETCH(QString, said);

    BoardSimulator board;
    const bool monitor = command == u"monitor"_s;
    QTemporaryDir folder;
    const QString fifo = folder.filePath(u"out"_s);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([&] { ::close(reader); });
    if (monitor) {
        board.setSilent(true);
        board.startStreaming(QByteArray(1024, 'x'), 5);
    } else {
        const int filler = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(filler >= 0);
        const QByteArray block(4096, 'x');
        while (::write(filler, block.constData(), size_t(block.size())) > 0) { }
        ::close(filler);
    }
    QProcess ctl;
    ctl.setStandardOutputFile(fifo);
    startWithSignals(ctl, {command, u"-p"_s, board.portPath()});
    QVERIFY(ctl.waitForStarted(5000));
    if (monitor) {
        QTRY_VERIFY_WITH_TIMEOUT(board.lostBytes() > 0, 10000);
    } else {
        // It read the board and let the port go; only its output is left.
        QTRY_VERIFY_WITH_TIMEOUT(
            board.openedAt() != BoardSimulator::Clock::time_point{} && !board.isOpenByProgram(), 10000);
    }
    QCOMPARE(ctl.state(), QProcess::Running);
    ::kill(pid_t(ctl.processId()), SIGTERM);
    QVERIFY2(ctl.waitForFinished(8000), "deaf to SIGTERM while its output takes nothing");
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(ctl.exitCode() == exit, qPrintable(err));
    QVERIFY2(err.contains(said), qPrintable(err));
    QTRY_VERIFY(!board.isOpenByProgram()); // the port was let go
}

// The first roipvoxctl keeps the port from its read, through its write, to its check.
void tst_CtlProcess::noOneTakesThePortDuringAWrite()
{
    BoardSimulator board;
    QProcess write;
    write.start(QStringLiteral(ROIPVOXCTL), {u"write"_s, u"-p"_s, board.portPath(), u"--sensitivity"_s, u"12"_s});
    QVERIFY(write.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(board.isOpenByProgram(), 5000);
    const QString pid = QString::number(write.processId());
    int tries = 0;
    while (write.state() == QProcess::Running) {
        QProcess read;
        read.start(QStringLiteral(ROIPVOXCTL), {u"read"_s, u"-p"_s, board.portPath(), u"--timeout"_s, u"200"_s});
        QVERIFY(read.waitForFinished(10000));
        write.waitForFinished(0);
        if (write.state() != QProcess::Running)
            break; // the write may have ended before this try: the port was free to take
        const QString err = QString::fromUtf8(read.readAllStandardError());
        QVERIFY2(read.exitCode() == 3, qPrintable(u"try %1: exit %2: %3"_s.arg(tries).arg(read.exitCode()).arg(err)));
        ++tries;
    }
    QTRY_COMPARE_WITH_TIMEOUT(write.state(), QProcess::NotRunning, 20000);
    const QString err = QString::fromUtf8(write.readAllStandardError());
    QVERIFY2(write.exitCode() == 0, qPrintable(err));
    QVERIFY2(err.contains(u"Done: the board kept every value."_s), qPrintable(err));
    QVERIFY2(tries > 10, qPrintable(QString::number(tries)));

    // A second roipvoxctl is told who holds the port.
    QProcess monitor;
    QVERIFY(startMonitor(monitor, board));
    QProcess read;
    read.start(QStringLiteral(ROIPVOXCTL), {u"read"_s, u"-p"_s, board.portPath()});
    QVERIFY(read.waitForFinished(10000));
    QCOMPARE(read.exitCode(), 3);
    const QString refused = QString::fromUtf8(read.readAllStandardError());
    QVERIFY2(refused.contains(u"in use by another roipvoxctl (process %1)"_s.arg(monitor.processId())), qPrintable(refused));
    ::kill(pid_t(monitor.processId()), SIGTERM);
    QVERIFY(monitor.waitForFinished(5000));
}

void tst_CtlProcess::completionOffersEachValue_data()
{
    QTest::addColumn<QString>("line"); // as typed, the cursor at its end
    QTest::addColumn<QStringList>("offered");

    // A setting's words come from roipvoxctl itself; compgen keeps its order, the test does not.
    QTest::newRow("--wave") << u"roipvoxctl write --wave "_s << QStringList{u"full"_s, u"half"_s};
    QTest::newRow("--wave=") << u"roipvoxctl write --wave="_s << QStringList{u"full"_s, u"half"_s};
    QTest::newRow("--beacon-interval") << u"roipvoxctl write --beacon-interval "_s
                                       << QStringList{u"10"_s, u"20"_s, u"30"_s, u"60"_s, u"80"_s};
    QTest::newRow("--roger-beep o") << u"roipvoxctl write --roger-beep o"_s << QStringList{u"off"_s, u"on"_s};
    QTest::newRow("--roger-tone 1") << u"roipvoxctl write --roger-tone 1"_s << QStringList{u"1"_s, u"10"_s};
    QTest::newRow("--debug=") << u"roipvoxctl write --debug="_s << QStringList{u"off"_s, u"on"_s};
    QTest::newRow("--release-ms: too many to list") << u"roipvoxctl write --release-ms "_s << QStringList{};
    QTest::newRow("--callsign: free text") << u"roipvoxctl write --callsign "_s << QStringList{};
    QTest::newRow("after --dry-run, options") << u"roipvoxctl write --dry-run --be"_s
                                              << QStringList{u"--beacon"_s, u"--beacon-interval"_s};
    QTest::newRow("after a value, options") << u"roipvoxctl write --wave half --ro"_s
                                            << QStringList{u"--roger-beep"_s, u"--roger-tone"_s};
    QTest::newRow("write --s") << u"roipvoxctl write --s"_s << QStringList{u"--sensitivity"_s};
    QTest::newRow("monitor --fo") << u"roipvoxctl monitor --fo"_s << QStringList{u"--follow"_s};
    QTest::newRow("read --j") << u"roipvoxctl read --j"_s << QStringList{u"--json"_s};
    QTest::newRow("do") << u"roipvoxctl do"_s << QStringList{u"doctor"_s};
    QTest::newRow("doctor --r") << u"roipvoxctl doctor --r"_s << QStringList{u"--root"_s};
}

// As bash drives it: the words of the line, split at its COMP_WORDBREAKS, and the function called.
void tst_CtlProcess::completionOffersEachValue()
{
    QFETCH(QString, line);
    QFETCH(QStringList, offered);

    const QString script = uR"(source "$1"
COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<< "${COMP_LINE//=/ = }"
[[ $COMP_LINE == *' ' || $COMP_LINE == *'=' ]] && COMP_WORDS+=('')
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
_roipvoxctl 2>/dev/null
printf '%s
' "${COMPREPLY[@]}")"_s;
    // The roipvoxctl under test is the one the completion finds.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, QFileInfo(QStringLiteral(ROIPVOXCTL)).absolutePath() + u':' + environment.value(u"PATH"_s));
    QProcess bash;
    bash.setProcessEnvironment(environment);
    bash.start(u"bash"_s, {u"--norc"_s, u"-c"_s, script, u"bash"_s, QStringLiteral(COMPLETION), line});
    QVERIFY(bash.waitForFinished(10000));
    QCOMPARE(bash.exitCode(), 0);
    QStringList words = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    words.sort();
    QCOMPARE(words, offered);
}

void tst_CtlProcess::signalsNeverLeaveHalfAWrite_data()
{
    QTest::addColumn<QList<int>>("sent"); // signals, sent one right after the other
    QTest::addColumn<bool>("hangUpIgnored"); // as under nohup
    QTest::addColumn<QByteArray>("sendAfter"); // once the board heard this much
    QTest::addColumn<bool>("terminalGone"); // standard error closed first, as after a dropped SSH session
    QTest::addColumn<bool>("duringCheck"); // once the line opened again after that, to read the board back
    QTest::addColumn<QByteArray>("received"); // all the board hears on the last line it had open
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said");

    const QByteArray settings = "1212003000010", beacon = "0      0";
    const QByteArray both = "*" + settings + beacon;
    QTest::newRow("Ctrl-C during the read") << QList<int>{SIGINT} << false << QByteArray() << false << false
                                            << QByteArray() << 130 << u"Stopped while reading"_s;
    QTest::newRow("SIGTERM after the wake-up") << QList<int>{SIGTERM} << false << "*"_ba << false << false << "*"_ba
                                               << 143 << u"Stopped before the settings were sent: nothing was written"_s;
    QTest::newRow("Ctrl-C after the settings: finished") << QList<int>{SIGINT} << false << "*" + settings << false
                                                         << false << both << 130 << u"The write finished"_s;
    QTest::newRow("SIGHUP with the terminal gone: finished")
        << QList<int>{SIGHUP} << false << "*" + settings << true << false << both << 129 << QString();
    // A service manager stopping a unit sends both at once; neither is a person asking twice.
    QTest::newRow("SIGTERM and SIGHUP together: finished")
        << QList<int>{SIGTERM, SIGHUP} << false << "*" + settings << false << false << both << 143
        << u"The write finished"_s;
    QTest::newRow("SIGHUP twice: finished") << QList<int>{SIGHUP, SIGHUP} << false << "*" + settings << false << false
                                            << both << 129 << u"The write finished"_s;
    // Nobody at a terminal was told that a second Ctrl-C ends the write at once.
    QTest::newRow("Ctrl-C twice, no terminal: finished")
        << QList<int>{SIGINT, SIGINT} << false << "*" + settings << false << false << both << 130
        << u"The write finished"_s;
    // The board heard the whole write before the line opened again; reading back sends nothing.
    QTest::newRow("SIGTERM while reading it back")
        << QList<int>{SIGTERM} << false << both << false << true << QByteArray() << 143
        << u"The board took the settings, but could not be read back to check them."_s;
    // nohup: hang-ups never reach the program, not during the read nor after the settings.
    QTest::newRow("SIGHUP ignored during the read") << QList<int>{SIGHUP} << true << QByteArray() << false << false
                                                    << QByteArray() << 0 << u"Done: the board kept every value."_s;
    QTest::newRow("SIGHUP ignored after the settings") << QList<int>{SIGHUP, SIGHUP} << true << "*" + settings << false
                                                       << false << QByteArray() << 0
                                                       << u"Done: the board kept every value."_s;
}

void tst_CtlProcess::signalsNeverLeaveHalfAWrite()
{
    QFETCH(QList<int>, sent);
    QFETCH(bool, hangUpIgnored);
    QFETCH(QByteArray, sendAfter);
    QFETCH(bool, terminalGone);
    QFETCH(bool, duringCheck);
    QFETCH(QByteArray, received);
    QFETCH(int, exit);
    QFETCH(QString, said);

    BoardSimulator board;
    // A read waits for the announcement long enough for a signal to land inside it.
    board.setAnnouncementDelayMs(sendAfter.isEmpty() || duringCheck ? 1500 : 100);
    QProcess ctl;
    startWithSignals(ctl, {u"write"_s, u"-p"_s, board.portPath(), u"--sensitivity"_s, u"12"_s}, hangUpIgnored);
    QVERIFY(ctl.waitForStarted(5000));
    if (terminalGone)
        ctl.closeReadChannel(QProcess::StandardError);
    if (sendAfter.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(board.isOpenByProgram(), 5000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(board.received() == sendAfter, 15000);
    if (duringCheck) {
        const auto written = board.openedAt();
        QTRY_VERIFY_WITH_TIMEOUT(board.isOpenByProgram() && board.openedAt() != written, 10000);
    }
    for (const int signal : sent)
        ::kill(pid_t(ctl.processId()), signal);
    QTRY_COMPARE_WITH_TIMEOUT(ctl.state(), QProcess::NotRunning, 20000);
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), exit);
    if (exit == 0)
        QCOMPARE(board.storedSettings() + board.storedBeacon(), "1212003000010" "0      0"_ba);
    else
        QCOMPARE(board.received(), received);
    QTRY_VERIFY(!board.isOpenByProgram()); // the port was let go
    if (!said.isEmpty()) {
        const QString err = QString::fromUtf8(ctl.readAllStandardError());
        QVERIFY2(err.contains(said), qPrintable(err));
        QVERIFY2(!duringCheck || !err.contains(u"othing was written"_s), qPrintable(err));
        // Only a person at a terminal may be offered a second Ctrl-C; a journal must not be.
        QVERIFY2(!err.contains(u"Ctrl-C again"_s), qPrintable(err));
    }
}

void tst_CtlProcess::stopBeforeTheCheckSaysTheWriteWasMade_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Between the write and its check the line is closed for a moment: a stop there must still tell a
// program (an Ansible module) that the board took the new values.
void tst_CtlProcess::stopBeforeTheCheckSaysTheWriteWasMade()
{
    QFETCH(int, signal);

    BoardSimulator board;
    board.setAnnouncementDelayMs(100);
    QProcess ctl;
    startWithSignals(ctl, {u"write"_s, u"-p"_s, board.portPath(), u"--json"_s, u"--sensitivity"_s, u"12"_s});
    QVERIFY(ctl.waitForStarted(5000));
    const QByteArray both = "*1212003000010" "0      0";
    QTRY_VERIFY_WITH_TIMEOUT(board.received() == both, 15000);
    const auto written = board.openedAt();
    // The pause is short: look often.
    QVERIFY(QTest::qWaitFor([&] { return !board.isOpenByProgram(); }, 5000));
    ::kill(pid_t(ctl.processId()), signal);
    QTRY_COMPARE_WITH_TIMEOUT(ctl.state(), QProcess::NotRunning, 20000);
    QVERIFY2(board.openedAt() == written, "the signal came after the line opened again, not in the pause");

    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), 128 + signal);
    QCOMPARE(board.storedSettings() + board.storedBeacon(), "1212003000010" "0      0"_ba);
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(err.contains(u"The write finished; stopped before reading the board back to check it."_s),
             qPrintable(err));
    QVERIFY2(!err.contains(u"nothing more was sent"_s) && !err.contains(u"othing was written"_s), qPrintable(err));
    // The one object, written, and no after: the board was not read back.
    QJsonParseError error;
    const QJsonObject outcome = QJsonDocument::fromJson(ctl.readAllStandardOutput(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(outcome.keys(), (QStringList{u"before"_s, u"changes"_s, u"written"_s}));
    QCOMPARE(outcome[u"written"_s], QJsonValue(true));
    QCOMPARE(outcome[u"changes"_s].toVariant().toStringList(), QStringList{u"sensitivity: 5 -> 12"_s});
}

// A program that heeds no lock opens the port in the pause between the write and its check: the
// board holds the new values all the same, and the status and the object say the write was made.
void tst_CtlProcess::portTakenBeforeTheCheckSaysTheWriteWasMade()
{
    BoardSimulator board;
    board.setAnnouncementDelayMs(100);
    QProcess ctl;
    startWithSignals(ctl, {u"write"_s, u"-p"_s, board.portPath(), u"--json"_s, u"--sensitivity"_s, u"12"_s});
    QVERIFY(ctl.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(board.received() == "*1212003000010" "0      0", 15000);
    // The pause is short: look often.
    QVERIFY(QTest::qWaitFor([&] { return !board.isOpenByProgram(); }, 5000));
    const QByteArray port = QFile::encodeName(board.portPath());
    const int taken = ::open(port.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(taken >= 0);
    const auto letGo = qScopeGuard([&] { ::close(taken); });
    const QDir descriptors(u"/proc/%1/fd"_s.arg(ctl.processId()));
    for (const QFileInfo &entry : descriptors.entryInfoList(QDir::System))
        QVERIFY2(entry.symLinkTarget() != board.portPath(), "the check had the port open already, not in the pause");
    QTRY_COMPARE_WITH_TIMEOUT(ctl.state(), QProcess::NotRunning, 20000);

    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(ctl.exitCode() == 1, qPrintable(err));
    QVERIFY2(err.contains(u"%1 is open in tst_ctlprocess (PID %2); stop it first.\nThe board took the settings, "
                          "but could not be read back to check them."_s
                              .arg(board.portPath().mid(5))
                              .arg(QCoreApplication::applicationPid())),
             qPrintable(err));
    QCOMPARE(board.storedSettings() + board.storedBeacon(), "1212003000010" "0      0"_ba);
    QJsonParseError error;
    const QJsonObject outcome = QJsonDocument::fromJson(ctl.readAllStandardOutput(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(outcome.keys(), (QStringList{u"before"_s, u"changes"_s, u"written"_s}));
    QCOMPARE(outcome[u"written"_s], QJsonValue(true));
}

void tst_CtlProcess::droppedSessionNeverTearsAWrite_data()
{
    QTest::addColumn<QByteArray>("dropAfter"); // once the board heard this much
    QTest::addColumn<QByteArray>("received"); // all the board hears on the line

    QTest::newRow("after the settings text") << "*1212003000010"_ba << "*1212003000010" "0      0"_ba;
    QTest::newRow("before the settings text") << "*"_ba << "*"_ba;
}

// The kernel hangs up the terminal, and the login shell forwards its own SIGHUP a moment later.
void tst_CtlProcess::droppedSessionNeverTearsAWrite()
{
    QFETCH(QByteArray, dropAfter);
    QFETCH(QByteArray, received);

    for (int run = 0; run < 3; ++run) {
        BoardSimulator board;
        board.setAnnouncementDelayMs(100);
        TerminalSession session;
        QProcess ctl;
        session.start(ctl, {u"write"_s, u"-p"_s, board.portPath(), u"--sensitivity"_s, u"12"_s, u"--no-verify"_s});
        QVERIFY(ctl.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT((session.hasShown({}), board.received() == dropAfter), 15000);
        session.hangUp();
        ::usleep(1000);
        ::kill(pid_t(ctl.processId()), SIGHUP);
        QTRY_COMPARE_WITH_TIMEOUT(ctl.state(), QProcess::NotRunning, 20000);
        QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ctl.exitCode(), 129);
        QCOMPARE(board.received(), received);
        QTRY_VERIFY(!board.isOpenByProgram());
    }
}

void tst_CtlProcess::ctrlCTwiceAtATerminalEndsAtOnce_data()
{
    QTest::addColumn<QByteArray>("secondAfter"); // the second Ctrl-C once the board heard this much
    QTest::addColumn<QString>("said");

    QTest::newRow("before the beacon") << "*1212003000010"_ba
                                       << u"Stopped at once after the settings text, before the beacon"_s;
    // The beacon went, but the line was let go before the board's store of it was over.
    QTest::newRow("while the board stores the beacon")
        << "*1212003000010" "0      0"_ba << u"Stopped at once while the board stored the beacon"_s;
}

void tst_CtlProcess::ctrlCTwiceAtATerminalEndsAtOnce()
{
    QFETCH(QByteArray, secondAfter);
    QFETCH(QString, said);

    BoardSimulator board;
    board.setAnnouncementDelayMs(100);
    TerminalSession session;
    QProcess ctl;
    session.start(ctl, {u"write"_s, u"-p"_s, board.portPath(), u"--sensitivity"_s, u"12"_s});
    QVERIFY(ctl.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT((session.hasShown({}), board.received() == "*1212003000010"), 15000);
    ::kill(pid_t(ctl.processId()), SIGINT);
    QTRY_VERIFY_WITH_TIMEOUT(session.hasShown("Ctrl-C again ends it at once."), 5000);
    QTRY_VERIFY_WITH_TIMEOUT((session.hasShown({}), board.received() == secondAfter), 5000);
    ::kill(pid_t(ctl.processId()), SIGINT);
    QTRY_COMPARE_WITH_TIMEOUT(ctl.state(), QProcess::NotRunning, 20000);
    QCOMPARE(ctl.exitCode(), 130);
    QCOMPARE(board.received(), secondAfter);
    QTRY_VERIFY(session.hasShown(said.toUtf8()));
    QVERIFY(!session.hasShown("The write finished"));
}

void tst_CtlProcess::loadsNoDesktopLibrary()
{
    QProcess ldd;
    ldd.start(u"ldd"_s, {QStringLiteral(ROIPVOXCTL)});
    QVERIFY(ldd.waitForFinished(10000));
    QCOMPARE(ldd.exitCode(), 0);
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    QVERIFY2(libraries.contains(u"libQt6Core"_s) && libraries.contains(u"libQt6SerialPort"_s), qPrintable(libraries));
    const QRegularExpression desktop(u"libQt6(Gui|Widgets|DBus)|libX11|libxcb|libGL|libEGL|libwayland"_s);
    QVERIFY2(!libraries.contains(desktop), qPrintable(libraries));
    // Nor the network library and what it brings: loaded when a network port is named.
    const QRegularExpression network(u"libgensio|libsctp|libwrap|libpython"_s);
    QVERIFY2(!libraries.contains(network), qPrintable(libraries));
}

// A machine without the network library runs everything but network ports, and a network port
// named there says which package brings it. The library is hidden in a mount namespace of the
// test's own.
void tst_CtlProcess::networkPortsNeedTheirLibraryOnlyWhenNamed()
{
#ifndef GENSIO_LIBRARY_FILE
    QSKIP("this build has no network ports");
#else
    if (QProcess::execute(u"unshare"_s, {u"-Urm"_s, u"true"_s}) != 0)
        QSKIP("no user namespaces here (unshare -Urm) to hide the network library in");
    BoardSimulator board;
    QVERIFY(board.isValid());
    const auto withoutTheLibrary = [](const QStringList &arguments) {
        QProcess ctl;
        ctl.start(u"unshare"_s, QStringList{u"-Urm"_s, u"sh"_s, u"-c"_s,
                                            u"mount --bind /dev/null \"$1\" && shift && exec \"$@\""_s, u"sh"_s,
                                            QStringLiteral(GENSIO_LIBRARY_FILE), QStringLiteral(ROIPVOXCTL)}
                                    + arguments);
        ctl.waitForFinished(30000);
        return std::pair{ctl.exitCode(), QString::fromUtf8(ctl.readAllStandardError())};
    };
    const auto [localExit, localErr] = withoutTheLibrary({u"read"_s, u"-q"_s, u"-p"_s, board.portPath()});
    QVERIFY2(localExit == 0, qPrintable(localErr));
    const auto [remoteExit, remoteErr] = withoutTheLibrary({u"read"_s, u"-p"_s, u"socket://127.0.0.1:9"_s});
    QCOMPARE(remoteExit, 3);
    QVERIFY2(remoteErr.contains(u"Network ports need the package libgensio4"_s)
                 && remoteErr.contains(u"sudo apt install libgensio4"_s),
             qPrintable(remoteErr));
#endif
}

void tst_CtlProcess::permissionDeniedSaysWhichStepIsMissing_data()
{
    QTest::addColumn<QString>("group"); // the node's
    QTest::addColumn<uint>("mode"); // the node's
    QTest::addColumn<bool>("listed"); // /etc/group lists the user in dialout
    QTest::addColumn<bool>("started"); // the program starts with the node's group among its groups
    QTest::addColumn<bool>("silent"); // the board says nothing
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said"); // by read on standard error; PORT the board's node
    QTest::addColumn<QString>("line"); // one of doctor's lines

    QTest::newRow("not in dialout")
        << u"dialout"_s << 0660u << false << false << false << 3
        << u"Permission denied on PORT. You are not in the dialout group: run 'sudo usermod -aG dialout \"$USER\"', "
           "then log in again."_s
        << u"problem     permissions   PORT owner root group dialout (crw-rw----): you are not in the dialout group"_s;
    QTest::newRow("added, not logged in again")
        << u"dialout"_s << 0660u << true << false << false << 3
        << u"Permission denied on PORT. You are in the dialout group, but this login started before you were added: "
           "log out and in again (or run 'newgrp dialout')."_s
        << u"problem     permissions   PORT owner root group dialout (crw-rw----): you are in the dialout group, but "
           "this login started before you were added"_s;
    QTest::newRow("in dialout, logged in again")
        << u"dialout"_s << 0660u << true << true << false << 0 << u"Read PORT."_s
        << u"ok          permissions   PORT group dialout (crw-rw----); hamradio may read and write it"_s;
    // The process has the group (from LDAP, say) though /etc/group does not list it: joining is no answer.
    QTest::newRow("has dialout unlisted, the group may not use it")
        << u"dialout"_s << 0600u << false << true << false << 3
        << u"Permission denied on PORT. The dialout group may not read and write it, so joining the group would not "
           "help: run 'sudo chmod g+rw PORT' (a udev rule with MODE=\"0660\" keeps it so at each plug-in)."_s
        << u"problem     permissions   PORT owner root group dialout (crw-------): the dialout group may not read and "
           "write it, so joining the group would not help"_s;
    QTest::newRow("group root")
        << u"root"_s << 0660u << false << false << false << 3
        << u"Permission denied on PORT. Its group root is not one for serial ports, and joining it would give far more "
           "than this port: run 'sudo chgrp dialout PORT && sudo chmod g+rw PORT' (a udev rule with "
           "GROUP=\"dialout\", MODE=\"0660\" keeps it so at each plug-in), or run as root."_s
        << u"problem     permissions   PORT owner root group root (crw-rw----): its group root is not one for serial "
           "ports, and joining it would give far more than this port"_s;
    QTest::newRow("group tty, as a login's terminal")
        << u"tty"_s << 0620u << false << false << false << 3
        << u"Permission denied on PORT. Only its owner root may read and write it, so joining a group would not help"_s
        << u"problem     permissions   PORT owner root group tty (crw--w----): only its owner root may read and write "
           "it, so joining a group would not help"_s;
    // Root's processes are hidden from the user: one of them may be reading the board's words.
    QTest::newRow("silent, others' processes unseen")
        << u"dialout"_s << 0660u << true << true << true << 1
        << u"The board on PORT did not announce its settings within 2500 ms."_s
        << u"                          fix: a program of another user may hold the port: run 'sudo roipvoxctl doctor "
           "-p PORT' to see every one; else check that the board has power, that its cable is in, and that this is "
           "the board's own port ('roipvoxctl ports' lists them)"_s;
}

// A scratch user, made only inside a private mount namespace: /etc/passwd and /etc/group are
// copies bound over the machine's own there, and nowhere else.
void tst_CtlProcess::permissionDeniedSaysWhichStepIsMissing()
{
    QFETCH(QString, group);
    QFETCH(uint, mode);
    QFETCH(bool, listed);
    QFETCH(bool, started);
    QFETCH(bool, silent);
    QFETCH(int, exit);
    QFETCH(QString, said);
    QFETCH(QString, line);

    if (::geteuid() != 0)
        QSKIP("A scratch user is made in a private mount namespace, and only root may make one.");
    QProcess probe;
    probe.start(u"unshare"_s, {u"--mount"_s, u"true"_s});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        QSKIP(qPrintable(u"No private mount namespace here (unshare --mount: %1): the scratch user cannot be made "
                         "without changing the machine's own users."_s
                             .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed())));
    }

    QFile passwd(u"/etc/passwd"_s);
    QFile groupFile(u"/etc/group"_s);
    QVERIFY(passwd.open(QIODevice::ReadOnly) && groupFile.open(QIODevice::ReadOnly));
    QByteArray users = passwd.readAll();
    QByteArrayList groups = groupFile.readAll().trimmed().split('\n');
    QVERIFY(!users.contains(":4242:") && !users.startsWith("hamradio:") && !users.contains("\nhamradio:"));
    users += "hamradio:x:4242:4242:scratch user:/nonexistent:/usr/sbin/nologin\n";
    uint dialout = 20;
    bool found = false;
    for (QByteArray &entry : groups) {
        if (!entry.startsWith("dialout:"))
            continue;
        found = true;
        dialout = entry.split(':').value(2).toUInt();
        if (listed)
            entry += entry.endsWith(':') ? "hamradio" : ",hamradio";
    }
    if (!found)
        groups << (listed ? "dialout:x:20:hamradio" : "dialout:x:20:");
    groups << "hamradio:x:4242:";
    uint nodeGroup = dialout;
    if (group != u"dialout"_s) {
        const QByteArray prefix = group.toUtf8() + ':';
        const auto entry = std::find_if(groups.cbegin(), groups.cend(),
                                        [&](const QByteArray &line) { return line.startsWith(prefix); });
        QVERIFY2(entry != groups.cend(), qPrintable(group));
        nodeGroup = entry->split(':').value(2).toUInt();
    }

    QTemporaryDir folder;
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther));
    const auto writeFile = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(writeFile(u"passwd"_s, users) && writeFile(u"group"_s, groups.join('\n') + '\n'));
    // A build folder may be closed to other users; the copy is not.
    const QString ctl = folder.filePath(u"roipvoxctl"_s);
    QVERIFY(QFile::copy(QStringLiteral(ROIPVOXCTL), ctl));
    QVERIFY(QFile::setPermissions(ctl, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));

    BoardSimulator board;
    board.setSilent(silent);
    const QByteArray node = QFile::encodeName(board.portPath());
    QVERIFY(::chown(node.constData(), 0, nodeGroup) == 0 && ::chmod(node.constData(), mode) == 0);

    const auto runAsUser = [&](const QStringList &arguments) {
        // The serial lock folder is the namespace's own too: another job's lock for a pseudo-terminal
        // of the same number (in its own /dev/pts) is root's, and the scratch user could not take it over.
        const QString script = uR"(folder=$1 groups=$2; shift 2
mount --bind "$folder/passwd" /etc/passwd && mount --bind "$folder/group" /etc/group &&
mount -t tmpfs -o mode=1777 scratchlocks /run/lock &&
exec setpriv --reuid=4242 --regid=4242 "$groups" -- "$folder/roipvoxctl" "$@")"_s;
        auto process = std::make_unique<QProcess>();
        // Advice is wrapped to the terminal's width; here one line holds it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"COLUMNS"_s, u"400"_s);
        process->setProcessEnvironment(environment);
        process->start(u"unshare"_s,
                       QStringList{u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s, script, u"sh"_s,
                                   folder.path(), started ? u"--groups=%1"_s.arg(nodeGroup) : u"--clear-groups"_s}
                           + arguments);
        process->waitForFinished(20000);
        return process;
    };
    const auto command = [&](const QString &verb) { return QStringList{verb, u"-p"_s, board.portPath()}; };

    said.replace(u"PORT"_s, board.portPath());
    line.replace(u"PORT"_s, board.portPath());
    const auto read = runAsUser(command(u"read"_s));
    QCOMPARE(read->exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(read->readAllStandardError());
    QVERIFY2(read->exitCode() == exit, qPrintable(err));
    QVERIFY2(err.contains(said), qPrintable(err));

    const auto doctor = runAsUser(command(u"doctor"_s));
    QCOMPARE(doctor->exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(doctor->readAllStandardOutput());
    QVERIFY2(doctor->exitCode() == exit, qPrintable(out));
    QVERIFY2(out.split(u'\n').contains(line), qPrintable(out));
}

QTEST_GUILESS_MAIN(tst_CtlProcess)
#include "tst_ctlprocess.moc"
