/*
 * Turns the command line into one command's run and its exit status. run() picks the command from
 * the first argument, and Command::run() takes it through parse(), validate() and execute(),
 * stopping at the first Failure. Output trouble is not returned step by step: output() keeps it in
 * the command, refuses further bytes from then on, and Command::run() reads it once the steps have
 * succeeded. choosePort() settles the device name, holdPort() locks it, and boardLine() builds one
 * line that later reads reuse. Help text goes through fitted() and wrapped(), which depend on its
 * spacing.
 */
#include "cli/roipvoxctl.h"

#include "cli/boardline.h"
#include "cli/commands.h"
#include "platform/console.h"
#include "platform/devicepath.h"
#include "platform/networkport.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace cli {

namespace {

const QString kProgram = QStringLiteral("roipvoxctl");

// The spacing here is read by fitted(): two leading spaces and at least two before the description
// make an entry, a closing colon makes a heading, and unindented lines in a row are joined into
// one paragraph.
QString overview()
{
    return QStringLiteral(
        "Usage: roipvoxctl COMMAND [options]\n"
        "Reads and writes the settings of a ROIP interface / VOX controller board on a serial port.\n"
        "\n"
        "Commands:\n"
        "  ports     list the serial ports\n"
        "  read      read the board's settings (--json: as a profile)\n"
        "  write     change the board's settings, from options or a profile file\n"
        "  monitor   copy everything the board sends to standard output\n"
        "  doctor    check what stands between this program and the board\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help; 'roipvoxctl COMMAND --help' shows a command's options\n"
        "  -v, --version  show the version\n"
        "\n"
        "Exit status: 0 done; 1 the board did not answer, did not acknowledge or did not keep\n"
        "the values; 2 a bad command line or profile; 3 the port could not be opened;\n"
        "129, 130, 143 stopped by SIGHUP, Ctrl-C or SIGTERM (a write that reached the board\n"
        "finishes first; a monitor ends with 0). 'roipvoxctl COMMAND -q' says nothing on standard\n"
        "error unless something went wrong.\n");
}

// Help as Qt's parser or we lay it out, wrapped anew to the terminal's width: an entry ("  -p,
// --port <PORT>   The board's port...") keeps its description in one column, a paragraph
// fills the lines.
QString fitted(const QString &help, int columns)
{
    const int width = lineWidth(columns);
    // The first group is lazy, so it ends at the first run of two or more spaces, and its length
    // is the column of the description: "  ports     list the serial ports" gives 2 + 5 + 5 = 12.
    static const QRegularExpression entry(QStringLiteral("^(  \\S.*?\\s{2,})(\\S.*)$"));
    QStringList out;
    const QStringList lines = help.split(QLatin1Char('\n'));
    // The inner loops advance i as well, past the lines they join to this one, so that no line is
    // laid out twice.
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch()) {
            // A paragraph runs on over the lines that follow it; a heading ends with a colon.
            const auto paragraph = [](const QString &text) {
                return !text.isEmpty() && !text.startsWith(QLatin1Char(' ')) && !text.endsWith(QLatin1Char(':'))
                       && !text.startsWith(QLatin1String("Usage:"));
            };
            // Blank lines, headings, the usage line and indented lines that are no entry pass as
            // they are, even when wider than the terminal.
            if (!paragraph(line)) {
                out << line;
                continue;
            }
            QString text = line;
            while (i + 1 < lines.size() && paragraph(lines[i + 1]))
                text += QLatin1Char(' ') + lines[++i];
            out << wrapped(text, width, 0);
            continue;
        }
        // Qt carries a description on in lines that start at its column.
        const int column = int(match.capturedLength(1));
        QString description = match.captured(2);
        // A line continues the description only if it is blank up to the column and has text
        // exactly there. The size is tested first, because at(column) needs a character at that
        // place.
        while (i + 1 < lines.size() && lines[i + 1].size() > column
               && lines[i + 1].left(column).trimmed().isEmpty() && !lines[i + 1].at(column).isSpace())
            description += QLatin1Char(' ') + lines[++i].trimmed();
        // With a width of 79 and a column of 12, the description gets 67 columns. The floor of 20
        // keeps a long option on a narrow terminal from leaving nothing or a negative width; such
        // lines may then pass the edge.
        QStringList text = wrapped(description, std::max(width - column, 20), 0);
        // wrapped() gives back at least one line, so takeFirst() has something to take; what
        // remains is indented to the column below it.
        out << match.captured(1) + text.takeFirst();
        for (const QString &more : text)
            out << QString(column, QLatin1Char(' ')) + more;
    }
    return out.join(QLatin1Char('\n'));
}

// Lengths are compared in UTF-8 bytes, since a character may take several. A null device or a
// short write gives false.
bool writeLine(QIODevice *device, const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    return device && device->write(bytes) == bytes.size();
}

} // namespace

// An unknown width (0 or less) counts as 80 and a narrow one as at least 40: 0 gives 79, 120 gives
// 119, 30 gives 39.
int lineWidth(int columns)
{
    // One column short of the edge: a line that fills it makes some terminals wrap an empty line.
    return std::max(columns > 0 ? columns : 80, 40) - 1;
}

// Fills each line with as many words as fit. Runs of spaces shrink to one, and an empty text still
// gives one empty line, which fitted() relies on.
QStringList wrapped(const QString &text, int width, int indent)
{
    QStringList lines{QString()};
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString &line = lines.last();
        // The indent is counted here but added only after the loop, so line.size() is the words
        // alone. With width 10 and indent 2, a second line "gamma" still takes "de": 2 + 5 + 1 + 2
        // = 10.
        const int start = lines.size() == 1 ? 0 : indent;
        if (!line.isEmpty() && start + line.size() + 1 + word.size() > width)
            lines << word;
        else
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    for (int i = 1; i < lines.size(); ++i)
        lines[i].prepend(QString(indent, QLatin1Char(' ')));
    return lines;
}

// The context is kept by reference and must outlive the command. Options are added in parse(), not
// here: a virtual call from this constructor would not reach the derived class's addOptions().
Command::Command(Context &context, const QString &name, const QString &description)
    : m_context(context)
    , m_name(name)
{
    m_parser.setApplicationDescription(description);
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
}

int Command::run(const QStringList &arguments)
{
    // The lambda gives the three steps one way out, so a failure is printed in one place. Help
    // leaves early with success, yet still passes the output checks below.
    const Result<> result = [&]() -> Result<> {
        if (const Result<> given = parse(arguments); !given || m_helped)
            return given;
        if (const Result<> valid = validate(); !valid)
            return valid;
        return execute();
    }();
    if (!result) {
        warn(result.failure().message);
        return result.failure().exit;
    }
    // Commands may ignore what print() and output() came to: a success whose results were not
    // written is turned into a failure here. A step's own failure has already returned and takes
    // precedence.
    if (!m_outputFailure.isEmpty()) {
        warn(QStringLiteral("%1: %2").arg(m_name, m_outputFailure));
        return kBoardFailed;
    }
    if (m_outputStop != 0 && !m_endsOnStop) {
        warn(stoppedOutput().message);
        return stoppedOutput().exit;
    }
    return kDone;
}

Result<> Command::parse(const QStringList &arguments)
{
    const QCommandLineOption help = m_parser.addHelpOption();
    m_parser.addOption(m_quiet);
    addOptions();
    if (!m_parser.parse(arguments)) {
        return Failure{kBadInput, QStringLiteral("%1: %2\nTry 'roipvoxctl %1 --help'.")
                                      .arg(m_name, m_parser.errorText())};
    }
    // --help-all too: Qt offers it beside --help, and it must never run the command.
    if (m_parser.isSet(help) || m_parser.isSet(QStringLiteral("help-all"))) {
        // Qt names the running binary; the user typed the program and the command.
        QString text = m_parser.helpText();
        // Replaces everything before the first newline, and leaves the description and options
        // after it.
        text.replace(0, text.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: roipvoxctl %1 [options]").arg(m_name));
        output(fitted(text, m_context.columns).toUtf8());
        m_helped = true;
        return Done{};
    }
    if (!m_parser.positionalArguments().isEmpty()) {
        return Failure{kBadInput, QStringLiteral("%1: unexpected argument '%2'. Try 'roipvoxctl %1 --help'.")
                                      .arg(m_name, m_parser.positionalArguments().constFirst())};
    }
    // optionNames() holds what was given, not what is registered, so a command without a port
    // option is not asked for its value. An empty value, as from -p "", stops here instead of
    // reaching choosePort() as a device name.
    if (m_parser.optionNames().contains(QStringLiteral("p")) || m_parser.optionNames().contains(QStringLiteral("port"))) {
        if (m_parser.value(m_portOption).isEmpty()) {
            return Failure{kBadInput, QStringLiteral("%1: -p needs the board's port, such as ttyUSB0 or "
                                                     "/dev/serial/by-id/...")
                                          .arg(m_name)};
        }
    }
    m_quietSet = m_parser.isSet(m_quiet);
    return Done{};
}

void Command::addPortOption()
{
    m_parser.addOption(m_portOption);
}

void Command::print(const QString &text)
{
    output((text + QLatin1Char('\n')).toUtf8());
}

bool Command::output(const QByteArray &bytes)
{
    // The first failure or stop is final: writing later bytes after a gap would make the output
    // look whole.
    if (!m_outputFailure.isEmpty() || m_outputStop != 0)
        return false;
    // Without stop requests or a descriptor to wait on, the bytes go out in one write. With both,
    // 10000 bytes go as 4096, 4096 and 1808, each after a wait.
    const bool waits = m_stops && m_context.outDescriptor >= 0;
    // A pipe with room takes a piece of up to PIPE_BUF (4096 bytes on Linux) whole: the write
    // after the wait never blocks where a stop could not be heard.
    constexpr qsizetype kPiece = 4096;
    bool written = m_context.out != nullptr;
    for (qsizetype done = 0; written && done < bytes.size();) {
        // The signal is stored by the condition itself. m_outputFailure stays empty, so
        // Command::run() can tell a stop from a failed write.
        if (waits && (m_outputStop = m_stops->waitUntilWritable(m_context.outDescriptor)) != 0)
            return false;
        const qsizetype size = waits ? std::min(kPiece, bytes.size() - done) : bytes.size() - done;
        written = m_context.out->write(bytes.constData() + done, size) == size;
        done += size;
    }
    if (written)
        return true;
    // A backup that silently holds nothing is worse than none: a full disk, a closed or broken
    // output must end the command with the system's reason.
    m_outputFailure = QStringLiteral("could not write to standard output: %1")
                          .arg(m_context.out ? m_context.out->errorString() : QStringLiteral("there is none"));
    return false;
}

Failure Command::stoppedOutput() const
{
    return {stoppedBy(m_outputStop),
            QStringLiteral("%1: stopped while standard output took nothing more; the output is incomplete.")
                .arg(m_name)};
}

bool Command::tell(const QString &text)
{
    return !m_quietSet && writeLine(m_context.err, text);
}

bool Command::warn(const QString &text)
{
    return writeLine(m_context.err, text);
}

// The order decides: -p hides ROIPVOX_PORT completely, even an invalid network name in it, and the
// ports are listed only when neither names one.
Result<QString> Command::choosePort()
{
    // A network port's name is checked here, before anything is opened.
    const auto checked = [](const QString &name, const QString &from) -> Result<QString> {
        // The parse result holds a QString only when the name is wrong. The parsed form is
        // dropped, and the trimmed name is what the later steps receive.
        const auto parsed = platform::parseNetworkPort(name);
        if (const QString *problem = std::get_if<QString>(&parsed))
            return Failure{kBadInput, QStringLiteral("%1: %2: %3").arg(from, name, *problem)};
        return name.trimmed();
    };
    if (m_parser.isSet(m_portOption) && platform::isNetworkPortName(m_parser.value(m_portOption)))
        return checked(m_parser.value(m_portOption), QStringLiteral("-p"));
    if (!m_parser.isSet(m_portOption) && platform::isNetworkPortName(m_context.environmentPort))
        return checked(m_context.environmentPort, QStringLiteral("ROIPVOX_PORT"));
    if (m_parser.isSet(m_portOption)) {
        // A name with a slash is a path as a shell means it (./link, serial/by-id/...), not one under /dev.
        const QString given = m_parser.value(m_portOption);
        // From /home/user, ./link becomes /home/user/link, while ttyUSB0 has no slash and is
        // handed on as it stands.
        return given.contains(QLatin1Char('/')) ? QFileInfo(given).absoluteFilePath() : given;
    }
    if (!m_context.environmentPort.isEmpty())
        return m_context.environmentPort;
    QList<platform::PortInfo> ports, builtIn;
    for (const platform::PortInfo &port : m_context.listPorts())
        (isAdapter(port) ? ports : builtIn) << port;
    if (ports.isEmpty()) {
        QString message = QStringLiteral("No USB or Bluetooth serial port found. Plug in the board, or name its port "
                                         "with -p PORT.");
        if (!builtIn.isEmpty())
            message += QStringLiteral("\nBuilt-in serial ports (%1) are used only when named with -p.")
                           .arg(portNames(builtIn));
        return Failure{kPortFailed, message};
    }
    // Having no adapter is a port failure, but having several is bad input: the choice is left to
    // the person, since a guess could write to the wrong device.
    if (ports.size() > 1) {
        return Failure{kBadInput, QStringLiteral("Several serial ports: %1. Name the board's with -p PORT (or set "
                                                 "ROIPVOX_PORT).")
                                      .arg(portNames(ports))};
    }
    const platform::PortInfo &only = ports.constFirst();
    return only.path.isEmpty() ? only.name : only.path;
}

Result<> Command::holdPort(const QString &device)
{
    // A board served over the network has no device here to lock: its server lets one client in.
    if (platform::isNetworkPortName(device))
        return Done{};
    return m_lock.take(platform::devicePath(device));
}

// The first call fixes the device and the stop requests for the command's life; a device passed
// later is not looked at. m_stops must therefore be set before it.
BoardLine &Command::boardLine(const QString &device)
{
    if (!m_line)
        m_line = std::make_unique<BoardLine>(m_context, device, m_stops, &m_lock);
    return *m_line;
}

// m_reading changes only when a read succeeds, so after a failure it still holds the previous one.
Result<Values> Command::readBoard(const QString &device, int timeoutMs, bool hold)
{
    const auto reading = boardLine(device).read(timeoutMs, hold);
    if (!reading)
        return reading.failure();
    m_reading = *reading;
    return valuesFromReading(*reading);
}

int run(Context &context, const QStringList &arguments)
{
    // value(1) gives an empty string when there is no argument, which falls through to the message
    // at the end.
    const QString verb = arguments.value(1);
    // Program and verb become one first element, which the parser skips as the program's name:
    // "roipvoxctl read -q" arrives as "roipvoxctl read" and "-q".
    const QStringList rest = QStringList{kProgram + QLatin1Char(' ') + verb} + arguments.mid(2);
    if (verb == QLatin1String("ports"))
        return runPorts(context, rest);
    if (verb == QLatin1String("read"))
        return runRead(context, rest);
    if (verb == QLatin1String("write"))
        return runWrite(context, rest);
    if (verb == QLatin1String("monitor"))
        return runMonitor(context, rest);
    if (verb == QLatin1String("doctor"))
        return runDoctor(context, rest);
    if (verb == QLatin1String("__complete"))
        return runComplete(context, rest);
    if (verb == QLatin1String("-h") || verb == QLatin1String("--help") || verb == QLatin1String("help")) {
        if (context.out)
            context.out->write(fitted(overview(), context.columns).toUtf8());
        return kDone;
    }
    if (verb == QLatin1String("-v") || verb == QLatin1String("--version")) {
        writeLine(context.out, kProgram + QLatin1Char(' ') + QStringLiteral(ROIPVOX_VERSION));
        return kDone;
    }
    writeLine(context.err, verb.isEmpty() ? QStringLiteral("No command given.")
                                          : QStringLiteral("Unknown command '%1'.").arg(verb));
    writeLine(context.err, QStringLiteral("Commands: ports, read, write, monitor, doctor. Try 'roipvoxctl --help'."));
    return kBadInput;
}

} // namespace cli
