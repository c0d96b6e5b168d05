// roipvoxctl reaching a board served over the network: Debian's ser2net, started here on
// 127.0.0.1, serves the simulated board's pseudo-terminal, and roipvoxctl runs as its own process.
#include "boardsimulator.h"
#include "peer.h"
#include "ser2net.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

#include <csignal>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Outcome of one finished roipvoxctl run. The defaults stand for a run that did not finish: exit
// -1 matches none of the exit codes the tests expect, so a hang fails at the exit check. out stays
// raw bytes so that two runs can be compared byte for byte, while err is decoded for text
// searches.
struct Run
{
    int exit = -1;
    QByteArray out;
    QString err;
    // Measured from just before the process is started until it has ended, so program start-up
    // counts in every bound a test sets on it.
    qint64 elapsedMs = 0;
};

// A signal that is ignored stays ignored across exec, so a test run started with SIGINT or SIGHUP
// ignored (under nohup, say) would hand that on and the program could miss the test's signal. The
// modifier runs in the child between fork and exec, so this must be called before start(), and it
// may do no more than async-signal-safe calls such as signal().
void withDefaultSignals(QProcess &ctl)
{
    ctl.setChildProcessModifier([] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
    });
}

// Runs roipvoxctl to its end and collects what it said. waitForFinished() blocks without running
// this thread's event loop, so the board, server or peer on the other side has to answer without
// one. Tests that must act while the program runs drive a QProcess of their own instead.
Run runCtl(const QStringList &arguments, const QString &environmentPort = {})
{
    QProcess ctl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A ROIPVOX_PORT set in the shell that runs the tests must not reach the program: each run
    // gets the variable from environmentPort or not at all.
    environment.remove(u"ROIPVOX_PORT"_s);
    if (!environmentPort.isEmpty())
        environment.insert(u"ROIPVOX_PORT"_s, environmentPort);
    ctl.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    ctl.start(QStringLiteral(ROIPVOXCTL), arguments);
    Run run;
    // After 60 s the default Run goes back, with exit -1 and no output. The QProcess destructor
    // then kills the program, so a hung run does not outlive its test.
    if (!ctl.waitForFinished(60000))
        return run;
    run.elapsedMs = clock.elapsed();
    // exitCode() means something only after a normal exit. A crash is mapped to -1, so it cannot
    // pass for one of the program's own codes.
    run.exit = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
    run.out = ctl.readAllStandardOutput();
    run.err = QString::fromUtf8(ctl.readAllStandardError());
    return run;
}

// One board behind one ser2net.
struct Remote
{
    // Must stay declared before server, whose initializer asks it for portPath(). Members are
    // destroyed in reverse order, so the server also goes before the board whose terminal it
    // serves.
    BoardSimulator board;
    Ser2Net server{board.portPath()};
    // A default time_point from openedAt() is read as "no program has opened the line yet".
    bool everOpened() const { return board.openedAt() != BoardSimulator::Clock::time_point{}; }
};

} // namespace

class tst_CtlRemote : public QObject
{
    Q_OBJECT

private slots:
    void readsAsTheLocalPortDoes_data();
    void readsAsTheLocalPortDoes();
    void writeKeepsTheTimeline();
    void readAndWriteShareOneConnection();
    void monitorPassesEveryByte();
    void remoteBackupRestoresToALocalBoard();
    void faultsAreNamed_data();
    void faultsAreNamed();
    void badNamesNeverConnect_data();
    void badNamesNeverConnect();
    void aPeerThatHangsUpAtOnceServesNothing_data();
    void aPeerThatHangsUpAtOnceServesNothing();
    void theServersLineSettingsAreChecked_data();
    void theServersLineSettingsAreChecked();
    void modemLinesStayDownForThePauseAfterAClose();
    void monitorAgainstAServerThatHangsUp_data();
    void monitorAgainstAServerThatHangsUp();
    void nameLookupsAreBoundedAndNamed_data();
    void nameLookupsAreBoundedAndNamed();
    void droppedConnectionDuringAWrite();
    void signalDuringARemoteWrite_data();
    void signalDuringARemoteWrite();
    void stopWhileConnecting_data();
    void stopWhileConnecting();
    void stopWhileConnectingForTheCheck();
    void doctorAdvisesForTheNode_data();
    void doctorAdvisesForTheNode();
};

void tst_CtlRemote::readsAsTheLocalPortDoes_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217://") << true;
    QTest::newRow("socket://") << false;
}

// The reference is the program's own output from the local pseudo-terminal, read before ser2net is
// started so that the two do not share the line. The remote read must then give the same JSON byte
// for byte, whichever scheme carried it.
void tst_CtlRemote::readsAsTheLocalPortDoes()
{
    QFETCH(bool, rfc2217);

    Remote remote;
    remote.board.setStoredSettings("2520005001911");
    remote.board.setStoredBeacon("1 AB1CD2");
    const Run local = runCtl({u"read"_s, u"--json"_s, u"-p"_s, remote.board.portPath()});
    QVERIFY2(local.exit == 0, qPrintable(local.err));
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));

    const Run run = runCtl({u"read"_s, u"--json"_s, u"-p"_s,
                            rfc2217 ? remote.server.rfc2217Url() : remote.server.socketUrl()});
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    QCOMPARE(run.out, local.out);
    // ser2net on a pseudo-terminal never confirms DTR and RTS: the read goes on regardless, and
    // ends with the announcement, 300 ms after the line opened.
    QVERIFY2(run.elapsedMs < 3000, qPrintable(u"%1 ms"_s.arg(run.elapsedMs)));
    // Reading must be passive: neither the local nor the remote run may leave a byte with the
    // board.
    QCOMPARE(remote.board.received(), QByteArray());
}

void tst_CtlRemote::writeKeepsTheTimeline()
{
    Remote remote;
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
    const Run run = runCtl({u"write"_s, u"--no-verify"_s, u"-p"_s, remote.server.rfc2217Url(), u"--sensitivity"_s,
                            u"12"_s});
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    const QByteArray settings = "1212003000010", beacon = "0      0";
    QCOMPARE(remote.board.received(), "*" + settings + beacon);
    QCOMPARE(remote.board.storedSettings(), settings);
    QCOMPARE(remote.board.storedBeacon(), beacon);

    // The read's connection is held for the write: the wake-up at least 2 s after the line opened
    // (the read's time and the write's own wait), then each text on time after the one before.
    const BoardSimulator::Clock::time_point opened = remote.board.openedAt();
    const qsizetype offsets[] = {0, 1, 1 + settings.size()};
    std::optional<BoardSimulator::Clock::time_point> at[3];
    for (int i = 0; i < 3; ++i) {
        at[i] = remote.board.arrivalOf(offsets[i]);
        QVERIFY(at[i]);
    }
    const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    QVERIFY2(ms(opened, *at[0]) >= 2000 - 20 && ms(opened, *at[0]) <= 2000 + 2500 + 550,
             qPrintable(u"the wake-up at %1 ms"_s.arg(ms(opened, *at[0]))));
    QVERIFY2(std::abs(ms(*at[0], *at[1]) - 1000) <= 150, qPrintable(u"the settings %1 ms after"_s.arg(ms(*at[0], *at[1]))));
    QVERIFY2(std::abs(ms(*at[1], *at[2]) - 2000) <= 150, qPrintable(u"the beacon %1 ms after"_s.arg(ms(*at[1], *at[2]))));
}

// Between the read and the write, nobody else can take the board from its server: both run on one
// connection. A relay that lets one connection through, then answers no more, shows it.
void tst_CtlRemote::readAndWriteShareOneConnection()
{
    Remote remote;
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
    Relay relay(remote.server.rfc2217Port(), 1);
    QVERIFY(relay.isValid());
    const Run run = runCtl({u"write"_s, u"--no-verify"_s, u"-p"_s, u"rfc2217://127.0.0.1:%1"_s.arg(relay.port()),
                            u"--sensitivity"_s, u"12"_s});
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    QCOMPARE(remote.board.storedSettings() + remote.board.storedBeacon(), "1212003000010" "0      0"_ba);
}

// Streams a known pattern through the RFC 2217 connection, stops the program with SIGTERM and
// requires its standard output to be whole copies of the pattern, with nothing lost, added or
// altered.
void tst_CtlRemote::monitorPassesEveryByte()
{
    Remote remote;
    // The board's announcement would otherwise land in the output ahead of the pattern and spoil
    // the comparison from the first byte.
    remote.board.setSilent(true);
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
    // Every byte value, 0xFF (Telnet's escape) too, and 0xFF twice.
    QByteArray chunk;
    // The counter is an int because a char could not count to 256. The run also holds a bare CR
    // and a bare LF, and Telnet gives CR a meaning of its own.
    for (int value = 0; value < 256; ++value)
        chunk += char(value);
    chunk += "\xFF\xFF\r\nPTT ON\r\n";
    QProcess ctl;
    withDefaultSignals(ctl);
    ctl.start(QStringLiteral(ROIPVOXCTL), {u"monitor"_s, u"-p"_s, remote.server.rfc2217Url()});
    QByteArray said;
    // Streaming starts only after the program says it is monitoring, since bytes sent earlier
    // could be missed and the output would then begin in the middle of a chunk. The text is
    // gathered in said because it may arrive in pieces.
    QVERIFY(QTest::qWaitFor([&] {
        said += ctl.readAllStandardError();
        return said.contains("Monitoring");
    }, 10000));
    remote.board.startStreaming(chunk, 20);
    // A chunk is 256 + 12 = 268 bytes, so this waits for at least 804. Three copies also show that
    // the joins between chunks come through intact.
    QTRY_VERIFY_WITH_TIMEOUT(ctl.bytesAvailable() >= 3 * chunk.size(), 10000);
    remote.board.stopStreaming();
    // Lets bytes still under way through the server reach the program before it is stopped. A tail
    // cut off here would fail the whole-chunk check below.
    QTest::qWait(100);

    ::kill(pid_t(ctl.processId()), SIGTERM);
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitCode(), 0);
    const QByteArray out = ctl.readAllStandardOutput();
    // The length is checked first because the next line divides by the chunk size: 1072 bytes are
    // 4 chunks, while 1000 would leave a remainder of 196 and fail here.
    QCOMPARE(out.size() % chunk.size(), 0);
    QCOMPARE(out, chunk.repeated(out.size() / chunk.size()));
    QTRY_VERIFY(!remote.board.isOpenByProgram()); // the server let the line go with the connection
}

// The JSON of a read over the network must serve as the input of write --from on a local port. The
// second simulator is given no stored texts by the test, so the values compared at the end can be
// put down to the restore.
void tst_CtlRemote::remoteBackupRestoresToALocalBoard()
{
    Remote remote;
    remote.board.setStoredSettings("2520005001911");
    remote.board.setStoredBeacon("1 AB1CD2");
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
    const Run backup = runCtl({u"read"_s, u"--json"_s, u"-p"_s, remote.server.rfc2217Url()});
    QVERIFY2(backup.exit == 0, qPrintable(backup.err));
    QTemporaryFile profile;
    QVERIFY(profile.open());
    profile.write(backup.out);
    // Closing flushes the profile for the other process to read. The file itself stays on disk
    // under its name until the QTemporaryFile is destroyed at the end of the test.
    profile.close();

    BoardSimulator local;
    const Run restore = runCtl({u"write"_s, u"-p"_s, local.portPath(), u"--from"_s, profile.fileName()});
    QVERIFY2(restore.exit == 0, qPrintable(restore.err));
    QCOMPARE(local.storedSettings(), "2520005001911"_ba);
    QCOMPARE(local.storedBeacon(), "1 AB1CD2"_ba);
}

// Ways in which opening the port can fail. The test's switch stages each of them with a different
// peer, or with none.
enum class Fault { NothingListening, UnknownHost, NoAnswer, InUse };

void tst_CtlRemote::faultsAreNamed_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("said"); // %1: HOST:PORT
    const QString rfc2217 = u"rfc2217://"_s, socket = u"socket://"_s;
    QTest::newRow("nothing listening") << Fault::NothingListening << rfc2217 << u"Connection refused by %1"_s;
    // The .invalid top-level domain is reserved and never resolves. This text has no %1, as the
    // message names the host without its port.
    QTest::newRow("host name unknown") << Fault::UnknownHost << rfc2217 << u"Host not found: board.invalid."_s;
    QTest::newRow("host not answering") << Fault::NoAnswer << rfc2217 << u"%1 did not answer within 10 s"_s;
    const QString inUse = u"The board on %1 is in use by another client of its server"_s;
    QTest::newRow("another client has it") << Fault::InUse << rfc2217 << inUse;
    QTest::newRow("another client has it, raw") << Fault::InUse << socket << inUse;
}

// Stages one fault, runs a plain read against it and checks the exit code, the message and the
// time taken. All the faults share exit code 3, so the message is what tells them apart.
void tst_CtlRemote::faultsAreNamed()
{
    QFETCH(Fault, fault);
    QFETCH(QString, scheme);
    QFETCH(QString, said);

    Remote remote;
    SilentHost silent;
    // Declared outside the switch because the first client has to stay connected while the program
    // tries. Were it local to its case, it would hang up before the run and the board would be
    // free again.
    std::unique_ptr<TcpClient> first;
    QString where;
    switch (fault) {
    case Fault::NothingListening:
        where = u"127.0.0.1:%1"_s.arg(Ser2Net::freePort());
        break;
    case Fault::UnknownHost:
        where = u"board.invalid:4000"_s;
        break;
    case Fault::NoAnswer:
        QVERIFY(silent.isValid());
        where = u"127.0.0.1:%1"_s.arg(silent.port());
        break;
    case Fault::InUse: {
        QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
        const int port = scheme == u"socket://"_s ? remote.server.socketPort() : remote.server.rfc2217Port();
        first = std::make_unique<TcpClient>(port);
        QVERIFY(first->isConnected());
        // A TCP connection can stand before the server has accepted it and opened its device.
        // Waiting for the line to open makes sure that the first client really holds the board.
        QTRY_VERIFY_WITH_TIMEOUT(remote.board.isOpenByProgram(), 5000);
        where = u"127.0.0.1:%1"_s.arg(port);
        break;
    }
    }
    const Run run = runCtl({u"read"_s, u"-p"_s, scheme + where});
    QCOMPARE(run.exit, 3);
    // arg() on a text without a place marker warns and puts the value nowhere, so it is called
    // just for the rows that have one.
    const QString expected = said.contains(u"%1"_s) ? said.arg(where) : said;
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
    // The silent host must use up the 10 s bound, with 500 ms of slack below it. The other faults
    // are known at once, and 5 s is enough to show that they did not wait for that bound.
    if (fault == Fault::NoAnswer)
        QVERIFY2(run.elapsedMs >= 9500 && run.elapsedMs < 20000, qPrintable(u"%1 ms"_s.arg(run.elapsedMs)));
    else
        QVERIFY2(run.elapsedMs < 5000, qPrintable(u"%1 ms"_s.arg(run.elapsedMs)));
}

void tst_CtlRemote::badNamesNeverConnect_data()
{
    QTest::addColumn<QString>("name"); // %1: the server's RFC 2217 port
    QTest::addColumn<bool>("fromEnvironment");
    QTest::addColumn<QString>("said");
    QTest::newRow("no port") << u"rfc2217://127.0.0.1"_s << false << u"no port number"_s;
    QTest::newRow("port 0") << u"rfc2217://127.0.0.1:0"_s << false << u"must be 1 to 65535, not 0"_s;
    QTest::newRow("port 65536") << u"socket://127.0.0.1:65536"_s << false << u"must be 1 to 65535, not 65536"_s;
    // The number is out of range once its zeros are dropped, at 123456, yet the message must quote
    // it as it was typed.
    QTest::newRow("ten digits") << u"socket://127.0.0.1:0000123456"_s << false
                                << u"must be 1 to 65535, not 0000123456"_s;
    // Rows with %1 get the port of a server that is really listening, so a parser that let the
    // name through could reach the board and be caught by the last check.
    QTest::newRow("unknown scheme") << u"telnet://127.0.0.1:%1"_s << false << u"unknown kind of port \"telnet://\""_s;
    QTest::newRow("no host") << u"rfc2217://:%1"_s << false << u"expected HOST:PORT"_s;
    QTest::newRow("options smuggled in the host") << u"rfc2217://127.0.0.1,9:%1"_s << false << u"expected HOST:PORT"_s;
    QTest::newRow("in ROIPVOX_PORT") << u"rfc2217://127.0.0.1:x%1"_s << true << u"ROIPVOX_PORT: "_s;
}

// A port name that cannot be right must be turned down before the board's line is touched. The
// command is a write, the one that would do harm if it went on, and the name comes from -p or from
// ROIPVOX_PORT.
void tst_CtlRemote::badNamesNeverConnect()
{
    QFETCH(QString, name);
    QFETCH(bool, fromEnvironment);
    QFETCH(QString, said);

    Remote remote;
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
    const QString port = name.contains(u"%1"_s) ? name.arg(remote.server.rfc2217Port()) : name;
    const Run run = fromEnvironment ? runCtl({u"write"_s, u"--sensitivity"_s, u"12"_s}, port)
                                    : runCtl({u"write"_s, u"--sensitivity"_s, u"12"_s, u"-p"_s, port});
    // Exit code 2 sets a name that is wrong in itself apart from code 3, for a good name that
    // could not be reached.
    QCOMPARE(run.exit, 2);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY(!remote.everOpened());
}

// What an ssh -L tunnel does when nothing serves its far end: it takes the connection, then
// closes it before a word. Not a board that dropped, and not one in use.
void tst_CtlRemote::aPeerThatHangsUpAtOnceServesNothing_data()
{
    QTest::addColumn<Peer::Behaviour>("behaviour");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("said"); // %1: HOST:PORT
    // The same sentence is expected for a close and for a reset, and for both schemes: how the
    // peer hung up must not change what the user is told.
    const QString nothing = u"Nothing serves the board at %1: the connection closed at once"_s;
    QTest::newRow("raw, closed") << Peer::Behaviour::CloseAtOnce << u"socket://"_s << u"read"_s << nothing;
    QTest::newRow("raw, reset") << Peer::Behaviour::ResetAtOnce << u"socket://"_s << u"read"_s << nothing;
    QTest::newRow("RFC 2217, closed") << Peer::Behaviour::CloseAtOnce << u"rfc2217://"_s << u"read"_s << nothing;
    QTest::newRow("RFC 2217, reset") << Peer::Behaviour::ResetAtOnce << u"rfc2217://"_s << u"read"_s << nothing;
    QTest::newRow("raw, closed, write") << Peer::Behaviour::CloseAtOnce << u"socket://"_s << u"write"_s << nothing;
    // doctor's checklist: the problem on its line, what to do on the fix line.
    QTest::newRow("raw, closed, doctor") << Peer::Behaviour::CloseAtOnce << u"socket://"_s << u"doctor"_s
                                         << u"before a word\n                          fix: Check that ser2net runs"_s;
    // ser2net's words when another program on the node holds its device.
    const QString inUse = u"The board on %1 is in use by another client of its server"_s;
    QTest::newRow("raw, device in use") << Peer::Behaviour::DeviceInUse << u"socket://"_s << u"read"_s << inUse;
    // Words and a hang-up before any Telnet: the library's Telnet layer drops the words.
    QTest::newRow("RFC 2217, device in use") << Peer::Behaviour::DeviceInUse << u"rfc2217://"_s << u"read"_s << inUse;
}

// The peer accepts and hangs up, with or without a few words first, and the program has to name
// the cause from that alone. The commands share exit code 3 here, doctor included.
void tst_CtlRemote::aPeerThatHangsUpAtOnceServesNothing()
{
    QFETCH(Peer::Behaviour, behaviour);
    QFETCH(QString, scheme);
    QFETCH(QString, command);
    QFETCH(QString, said);

    Peer peer(behaviour);
    QVERIFY(peer.isValid());
    const QString where = u"127.0.0.1:%1"_s.arg(peer.port());
    QStringList arguments{command, u"-p"_s, scheme + where};
    // A write needs at least one setting to change. --no-verify leaves the later read-back out of
    // it.
    if (command == u"write"_s)
        arguments << u"--sensitivity"_s << u"12"_s << u"--no-verify"_s;
    const Run run = runCtl(arguments);
    QCOMPARE(run.exit, 3);
    // doctor prints its checklist on standard output, while read and write put their errors on
    // standard error, so the expected text is looked for in both.
    const QString told = QString::fromUtf8(run.out) + run.err;
    QVERIFY2(told.contains(said.contains(u"%1"_s) ? said.arg(where) : said), qPrintable(told));
}

// The board speaks 9600 8N1: a server that set its line otherwise, or cannot be told how to set
// it, would pass garbled texts both ways.
void tst_CtlRemote::theServersLineSettingsAreChecked_data()
{
    QTest::addColumn<Peer::Behaviour>("behaviour");
    // The values are baud rate, data bits, parity, stop bits and the number of bytes sent ahead of
    // the answers. Parity is RFC 2217's number, with 1 for none and 3 for even, so {115200, 7, 3,
    // 1} is 115200 7E1. An empty Line{} is the 9600 8N1 the board needs.
    QTest::addColumn<Peer::Line>("line");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said"); // %1: HOST:PORT
    QTest::newRow("115200 7E1") << Peer::Behaviour::Rfc2217 << Peer::Line{115200, 7, 3, 1} << 3
                                << u"%1 set its line to 115200 baud, 7 data bits, even parity, 1 stop bit when asked "
                                   "for 9600 baud, 8 data bits, no parity, 1 stop bit; nothing was written."_s;
    QTest::newRow("two stop bits") << Peer::Behaviour::Rfc2217 << Peer::Line{9600, 8, 1, 2} << 3
                                   << u"set its line to 9600 baud, 8 data bits, no parity, 2 stop bits"_s;
    QTest::newRow("COM-PORT-OPTION refused") << Peer::Behaviour::RefusesRfc2217 << Peer::Line{} << 3
                                             << u"%1 does not take serial line settings"_s;
    QTest::newRow("Telnet never answered") << Peer::Behaviour::Silent << Peer::Line{} << 3
                                           << u"%1 did not finish RFC 2217's negotiation within 2 s"_s;
    // The line as the board needs it: the read goes on, and finds a silent board.
    QTest::newRow("9600 8N1") << Peer::Behaviour::Rfc2217 << Peer::Line{} << 1 << u"Nothing came."_s;
    // Bytes before the answers are not the board's answer to us, and must not hold the answers up.
    QTest::newRow("9600 8N1 after 300 kB") << Peer::Behaviour::Rfc2217 << Peer::Line{9600, 8, 1, 1, 300000} << 1
                                           << u"Nothing came."_s;
}

// The peer answers the request for 9600 8N1 with the row's line. A mismatch, a refusal or silence
// must end in exit code 3, before the board is waited for. A matching line lets the read go on to
// exit code 1, because nothing behind this peer announces itself.
void tst_CtlRemote::theServersLineSettingsAreChecked()
{
    QFETCH(Peer::Behaviour, behaviour);
    QFETCH(Peer::Line, line);
    QFETCH(int, exit);
    QFETCH(QString, said);

    Peer peer(behaviour, line);
    QVERIFY(peer.isValid());
    const QString where = u"127.0.0.1:%1"_s.arg(peer.port());
    // The short --timeout shortens the wait for a board in the rows where the line is accepted.
    const Run run = runCtl({u"read"_s, u"-p"_s, u"rfc2217://"_s + where, u"--timeout"_s, u"500"_s});
    QCOMPARE(run.exit, exit);
    const QString expected = said.contains(u"%1"_s) ? said.arg(where) : said;
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
}

// ser2net may close its device and open it again a moment apart when the next client comes at
// once, too briefly for a board to see the line closed: the modem lines go down for the pause
// before the connection ends.
void tst_CtlRemote::modemLinesStayDownForThePauseAfterAClose()
{
    Peer peer(Peer::Behaviour::Rfc2217);
    QVERIFY(peer.isValid());
    const Run run = runCtl({u"read"_s, u"-p"_s, u"rfc2217://127.0.0.1:%1"_s.arg(peer.port()), u"--timeout"_s, u"300"_s});
    QCOMPARE(run.exit, 1);
    // The peer may notice the close after the program has already ended. Its record is complete
    // once it has a closing time, which is also dereferenced below.
    QTRY_VERIFY(peer.lastClosedAt().has_value());
    // Values of RFC 2217's SET-CONTROL in the order the peer got them: 8 and 9 are DTR on and off,
    // 11 and 12 RTS on and off. The exact comparison below also makes sure that a 9 was seen, so
    // dtrDown holds a value when it is dereferenced.
    std::vector<unsigned> values;
    std::optional<Peer::Clock::time_point> dtrDown;
    for (const Peer::Control &control : peer.controls()) {
        values.push_back(control.value);
        if (control.value == 9) // DTR off
            dtrDown = control.at;
    }
    // DTR and RTS up as the line opens, down as it closes.
    QCOMPARE(values, (std::vector<unsigned>{8, 11, 9, 12}));
    // Time from DTR going down to the end of the connection. With DTR off seen at 1000 ms and the
    // close at 1300 ms this is 300; if the first is seen 100 ms late, it is 200 and still passes.
    const auto down = std::chrono::duration_cast<std::chrono::milliseconds>(*peer.lastClosedAt() - *dtrDown);
    // 300 ms at our end; the peer's own thread may be late to see the first of the two.
    QVERIFY2(down.count() >= 150, qPrintable(u"%1 ms"_s.arg(down.count())));
}

// A name server that never answers must not hold a command past the bound a host has, nor be
// told as a name that does not exist.
void tst_CtlRemote::nameLookupsAreBoundedAndNamed_data()
{
    QTest::addColumn<QStringList>("nameServer"); // silentdns's options
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("atLeastMs");
    QTest::newRow("name server silent") << QStringList{} << u"the name server did not answer within 10 s"_s << 9500;
    QTest::newRow("no name server") << QStringList{u"--none"_s} << u"no name server answered"_s << 0;
}

// The command runs in namespaces of its own, so that its name lookups can meet a silent name
// server, or none, without touching the machine's settings.
void tst_CtlRemote::nameLookupsAreBoundedAndNamed()
{
    QFETCH(QStringList, nameServer);
    QFETCH(QString, said);
    QFETCH(int, atLeastMs);

    // Unprivileged user namespaces are switched off on some systems. Trying them with a command
    // that does nothing tells such a system, where the test is skipped, from a real failure.
    if (QProcess::execute(u"unshare"_s, {u"-Urnm"_s, u"true"_s}) != 0)
        QSKIP("no user namespaces here (unshare -Urnm) to give a command a name server of its own");
    QProcess ctl;
    ctl.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    // A chain of programs: unshare starts silentdns inside the new namespaces, and silentdns gets
    // its own options first and then the command to run. The exit code checked below therefore has
    // to come back through both of them.
    ctl.start(u"unshare"_s, QStringList{u"-Urnm"_s, QStringLiteral(SILENTDNS)} + nameServer
                                + QStringList{QStringLiteral(ROIPVOXCTL), u"read"_s, u"-p"_s,
                                              u"socket://board.example:4000"_s});
    QVERIFY(ctl.waitForFinished(60000));
    const qint64 elapsed = clock.elapsed();
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QCOMPARE(ctl.exitCode(), 3);
    QVERIFY2(err.contains(u"The name board.example could not be looked up: "_s + said), qPrintable(err));
    QVERIFY2(err.contains(u"give the node's address in numbers"_s), qPrintable(err));
    // The lower bound shows that the silent server was really waited for; it is 0 where there is
    // none to wait for. The upper bound leaves room for starting three programs on top of the 10
    // s.
    QVERIFY2(elapsed >= atLeastMs && elapsed < 25000, qPrintable(u"%1 ms"_s.arg(elapsed)));
}

// A server's refusal is never the board's output, and a --follow retry that it refuses again
// twice a second is no news.
void tst_CtlRemote::monitorAgainstAServerThatHangsUp_data()
{
    QTest::addColumn<Peer::Behaviour>("behaviour");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said"); // %1: HOST:PORT
    QTest::newRow("closed at once") << Peer::Behaviour::CloseAtOnce << false << 3
                                    << u"Nothing serves the board at %1"_s;
    QTest::newRow("device in use") << Peer::Behaviour::DeviceInUse << false << 3
                                   << u"The board on %1 is in use by another client of its server"_s;
    // With --follow the program goes on trying until the test stops it, and a stopped monitor
    // exits with 0.
    QTest::newRow("device in use, following") << Peer::Behaviour::DeviceInUse << true << 0 << u"hangs up at once"_s;
}

// Without --follow the monitor must give up by itself; with it, it must keep retrying until
// SIGTERM. Either way its standard output stays empty, even where the server sends words of its
// own before it hangs up.
void tst_CtlRemote::monitorAgainstAServerThatHangsUp()
{
    QFETCH(Peer::Behaviour, behaviour);
    QFETCH(bool, follow);
    QFETCH(int, exit);
    QFETCH(QString, said);

    Peer peer(behaviour);
    QVERIFY(peer.isValid());
    const QString where = u"127.0.0.1:%1"_s.arg(peer.port());
    QStringList arguments{u"monitor"_s, u"-p"_s, u"socket://"_s + where};
    if (follow)
        arguments << u"--follow"_s;
    QProcess ctl;
    withDefaultSignals(ctl);
    ctl.start(QStringLiteral(ROIPVOXCTL), arguments);
    if (follow) {
        // Four connections are the first attempt and three retries, enough for a message repeated
        // at each retry to show up in the count below.
        QTRY_VERIFY_WITH_TIMEOUT(peer.connections() >= 4, 20000);
        ::kill(pid_t(ctl.processId()), SIGTERM);
    }
    QVERIFY(ctl.waitForFinished(20000));
    QCOMPARE(ctl.exitCode(), exit);
    QCOMPARE(ctl.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    const QString expected = said.contains(u"%1"_s) ? said.arg(where) : said;
    // Exactly one: the cause must be told, and the retries must not tell it again.
    QCOMPARE(err.count(expected), 1);
    // Those words are for a board that was there before, and this one was never reached.
    QVERIFY2(!err.contains(u"went away"_s) && !err.contains(u"is back"_s), qPrintable(err));
}

// Cuts the connection between the settings and the beacon, the point where the board is left with
// a mix of new and old. The error must say how far the write got.
void tst_CtlRemote::droppedConnectionDuringAWrite()
{
    Remote remote;
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
    QProcess ctl;
    ctl.start(QStringLiteral(ROIPVOXCTL),
              {u"write"_s, u"-p"_s, remote.server.rfc2217Url(), u"--sensitivity"_s, u"12"_s});
    const QByteArray settings = "1212003000010";
    // Equality, not a prefix: the beacon must not have been sent yet. It is due 2 s after the
    // settings, which leaves time to see this state and kill the server within it.
    QTRY_VERIFY_WITH_TIMEOUT(remote.board.received() == "*" + settings, 15000);
    remote.server.kill();
    QVERIFY(ctl.waitForFinished(20000));
    // Exit code 1, not 3: the connection had been made and the write was under way when it failed.
    QCOMPARE(ctl.exitCode(), 1);
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(err.contains(u"The connection to %1 dropped during the write, after the settings text: the board may "
                          "hold the new settings with its old beacon"_s.arg(remote.server.rfc2217Url())),
             qPrintable(err));
    QVERIFY2(!err.contains(u"acknowledge"_s), qPrintable(err));
    // Nothing may reach the board after the drop, so a second try at the write would show up here.
    QCOMPARE(remote.board.received(), "*" + settings);
}

// The two rows stop the write on either side of the settings text. Before it, the program can
// still leave the board as it was; after it, stopping would leave the new settings with the old
// beacon, so the beacon is sent first and the stop comes after.
void tst_CtlRemote::signalDuringARemoteWrite_data()
{
    QTest::addColumn<QByteArray>("sendAfter"); // once the board heard this much
    QTest::addColumn<QByteArray>("received"); // all the board hears
    QTest::addColumn<QString>("said");
    const QByteArray settings = "1212003000010", beacon = "0      0";
    QTest::newRow("after the wake-up: nothing written") << "*"_ba << "*"_ba
                                                        << u"Stopped before the settings were sent: nothing was written"_s;
    QTest::newRow("after the settings: finished") << "*" + settings << "*" + settings + beacon
                                                  << u"The write finished"_s;
}

void tst_CtlRemote::signalDuringARemoteWrite()
{
    QFETCH(QByteArray, sendAfter);
    QFETCH(QByteArray, received);
    QFETCH(QString, said);

    Remote remote;
    remote.board.setAnnouncementDelayMs(100);
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
    QProcess ctl;
    withDefaultSignals(ctl);
    ctl.start(QStringLiteral(ROIPVOXCTL),
              {u"write"_s, u"-p"_s, remote.server.rfc2217Url(), u"--sensitivity"_s, u"12"_s});
    // The signal goes out while the board has heard exactly this much. The program pauses after
    // each piece, 1 s after "*" and 2 s after the settings, so the state lasts long enough to be
    // seen.
    QTRY_VERIFY_WITH_TIMEOUT(remote.board.received() == sendAfter, 15000);
    ::kill(pid_t(ctl.processId()), SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(ctl.state(), QProcess::NotRunning, 20000);
    // The program has to catch the signal and return by itself. Were it killed by the signal, this
    // would be CrashExit.
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    // 128 plus the signal number, as shells report it: SIGTERM is 15, which gives 143. It is the
    // same in both rows, even though the second one completed its write.
    QCOMPARE(ctl.exitCode(), 143);
    QCOMPARE(remote.board.received(), received);
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(err.contains(said), qPrintable(err));
    QTRY_VERIFY(!remote.board.isOpenByProgram());
}

void tst_CtlRemote::stopWhileConnecting_data()
{
    QTest::addColumn<QStringList>("arguments"); // the port is added
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said"); // %1: the port
    QTest::addColumn<bool>("inARetry"); // nothing listens at first; the host goes silent while the monitor retries

    const QString nothingSent = u"Stopped while connecting to %1, before anything was sent."_s;
    QTest::newRow("read") << QStringList{u"read"_s} << SIGTERM << 143 << nothingSent << false;
    // SIGINT is 2, hence 130. A write also has to say that the board was left alone, on a line of
    // its own.
    QTest::newRow("write, Ctrl-C") << QStringList{u"write"_s, u"--sensitivity"_s, u"12"_s} << SIGINT << 130
                                   << nothingSent + u"\nNothing was written."_s << false;
    QTest::newRow("doctor") << QStringList{u"doctor"_s} << SIGTERM << 143 << nothingSent << false;
    // A stop is the monitor's way of ending.
    QTest::newRow("monitor") << QStringList{u"monitor"_s} << SIGTERM << 0 << u"Stopped while connecting to %1."_s
                             << false;
    QTest::newRow("monitor --follow, in a retry")
        << QStringList{u"monitor"_s, u"--follow"_s} << SIGTERM << 0 << QString() << true;
}

// A host that does not answer keeps an open waiting for 10 s; a stop ends the wait at once.
void tst_CtlRemote::stopWhileConnecting()
{
    // Brings the program into a connect that gets no answer, signals it and measures how long it
    // takes to end.
    QFETCH(QStringList, arguments);
    QFETCH(int, signal);
    QFETCH(int, exit);
    QFETCH(QString, said);
    QFETCH(bool, inARetry);

    // Chosen before anything listens on it, so that the retry row can start with refused
    // connections and put the silent host on the same port later.
    const int port = Ser2Net::freePort();
    std::optional<SilentHost> silent;
    if (!inARetry) {
        silent.emplace(port);
        QVERIFY(silent->isValid());
    }
    const QString name = u"rfc2217://127.0.0.1:%1"_s.arg(port);
    QProcess ctl;
    withDefaultSignals(ctl);
    ctl.start(QStringLiteral(ROIPVOXCTL), arguments + QStringList{u"-p"_s, name});
    QVERIFY(ctl.waitForStarted(5000));
    QByteArray err;
    if (inARetry) {
        // Reading takes the text out of the process's buffer, so it is added to err and stays
        // available for the checks at the end. The first refusal has to be reported before the
        // silent host takes the port.
        QTRY_VERIFY_WITH_TIMEOUT((err += ctl.readAllStandardError()).contains("cannot be reached yet"), 10000);
        silent.emplace(port);
        QVERIFY(silent->isValid());
    }
    // Sends the signal while an attempt to connect is pending. Any earlier, it could hit the
    // program during start-up and test something else.
    QTRY_VERIFY_WITH_TIMEOUT(Ser2Net::connecting(port), 10000);
    QElapsedTimer sinceStop;
    sinceStop.start();
    ::kill(pid_t(ctl.processId()), signal);
    QVERIFY(ctl.waitForFinished(20000));
    const qint64 ms = sinceStop.elapsed();
    err += ctl.readAllStandardError();
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QVERIFY2(ctl.exitCode() == exit, err.constData());
    // 8 s is below the 10 s bound on connecting, so a program that sat out the bound before it
    // looked at the stop would fail.
    QVERIFY2(ms < 8000, qPrintable(u"%1 ms after the stop"_s.arg(ms)));
    if (!said.isEmpty())
        QVERIFY2(QString::fromUtf8(err).contains(said.arg(name)), err.constData());
}

// The board took the write; its check's connection finds the host gone quiet, and a stop then
// ends the wait with the write told as made.
void tst_CtlRemote::stopWhileConnectingForTheCheck()
{
    Remote remote;
    remote.board.setAnnouncementDelayMs(100);
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
    Relay relay(remote.server.rfc2217Port(), 1); // the read and the write, on one connection
    QVERIFY(relay.isValid());
    const QString name = u"rfc2217://127.0.0.1:%1"_s.arg(relay.port());
    QProcess ctl;
    withDefaultSignals(ctl);
    ctl.start(QStringLiteral(ROIPVOXCTL), {u"write"_s, u"--json"_s, u"-p"_s, name, u"--sensitivity"_s, u"12"_s});
    const QByteArray both = "*1212003000010" "0      0";
    QTRY_VERIFY_WITH_TIMEOUT(remote.board.received() == both, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(Ser2Net::connecting(relay.port()), 10000);
    QElapsedTimer sinceStop;
    sinceStop.start();
    ::kill(pid_t(ctl.processId()), SIGTERM);
    QVERIFY(ctl.waitForFinished(20000));
    const qint64 ms = sinceStop.elapsed();
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QVERIFY2(ctl.exitCode() == 143, qPrintable(err));
    QVERIFY2(ms < 8000, qPrintable(u"%1 ms after the stop"_s.arg(ms)));
    QVERIFY2(err.contains(u"The write finished; stopped while connecting to %1 again to read the board back, so it "
                          "was not checked."_s.arg(name)),
             qPrintable(err));
    QCOMPARE(remote.board.storedSettings() + remote.board.storedBeacon(), "1212003000010" "0      0"_ba);
    const QJsonObject outcome = QJsonDocument::fromJson(ctl.readAllStandardOutput()).object();
    QCOMPARE(outcome.keys(), (QStringList{u"before"_s, u"changes"_s, u"written"_s}));
    QCOMPARE(outcome[u"written"_s], QJsonValue(true));
}

void tst_CtlRemote::doctorAdvisesForTheNode_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QByteArray>("announcement"); // empty: the board is silent
    QTest::addColumn<QString>("fix"); // part of the board check's

    const QString onTheNode = u"run 'roipvoxctl doctor -p /dev/...' on the node itself"_s;
    // The announcement's first bytes as a reader at 4800 baud would see them.
    const QByteArray wrongSpeed = "\xFE\x9E\x06\x98\xE6\x00\x78\x80\xF8\xE0\x1E\x86\xE6\xE0\x66\x80\x18\x06"_ba;
    // A silent board gives no hint of a wrong speed, so the advice starts with power and cable and
    // then sends the user to the node.
    QTest::newRow("silent") << true << QByteArray()
                            << u"check that the board has power and that its cable is in; then "_s + onTheNode;
    // The raw port keeps the server's line settings: those are what is wrong.
    QTest::newRow("wrong speed, socket://") << false << wrongSpeed << u"give ser2net's connector the board's 9600n81"_s;
    // RFC 2217 set the speed itself: the device or its cable is what is wrong.
    QTest::newRow("wrong speed, rfc2217://") << true << wrongSpeed << onTheNode;
}

// This machine's ports are not the board's: doctor's advice is for the node that serves it.
void tst_CtlRemote::doctorAdvisesForTheNode()
{
    // Gives the board a fault that doctor can see through a working connection, then picks the
    // board check out of the JSON and reads its advice.
    QFETCH(bool, rfc2217);
    QFETCH(QByteArray, announcement);
    QFETCH(QString, fix);

    Remote remote;
    if (announcement.isEmpty())
        remote.board.setSilent(true);
    else
        remote.board.setAnnouncement(announcement);
    QVERIFY2(remote.server.start(), qPrintable(remote.server.error()));
    const Run run
        = runCtl({u"doctor"_s, u"--json"_s, u"-p"_s, rfc2217 ? remote.server.rfc2217Url() : remote.server.socketUrl()});
    // The server was reached and the problem lies behind it, so the code is 1, not the 3 of a
    // failed connection.
    QVERIFY2(run.exit == 1, qPrintable(run.err));
    QJsonObject board;
    // The checks are searched by name, so their order in the report does not matter. If none is
    // called "board", the object stays empty and the status comparison below fails.
    for (const QJsonValue &check : QJsonDocument::fromJson(run.out).object()[u"checks"_s].toArray()) {
        if (check[u"check"_s] == u"board"_s)
            board = check.toObject();
    }
    QCOMPARE(board[u"status"_s].toString(), u"problem"_s);
    const QString given = board[u"fix"_s].toString();
    QVERIFY2(given.contains(fix), qPrintable(given));
    // Advice that sends the user to this machine's own ports would be no help with a board plugged
    // in elsewhere.
    QVERIFY2(!given.contains(u"roipvoxctl ports"_s), qPrintable(given));
    if (rfc2217)
        QVERIFY2(!given.contains(u"9600n81"_s), qPrintable(given)); // that line sets its speed itself
}

// Gives the tests a QCoreApplication, with no display needed, whose events are processed while the
// QTRY macros wait. The moc include after it is needed because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(tst_CtlRemote)
#include "tst_ctlremote.moc"
