/*
 * Checks, one after another, what could keep this program from the board, and prints the findings
 * as text or JSON with a matching exit status. execute picks the port and runs the local checks,
 * which append their findings to one shared list. The board is read only if no check found that
 * the port cannot be opened. Some checks leave notes in fields for later ones, such as an adapter
 * taken by brltty or processes that could not be looked at, so their order matters. The exit
 * status is worked out from the finished list before it is printed.
 */
#include "cli/boardline.h"
#include "cli/commands.h"

#include "platform/console.h"
#include "platform/devicepath.h"
#include "platform/networkport.h"
#include "platform/portcheck.h"
#include "protocol/board.h"
#include "protocol/settingstext.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace cli {

namespace {

// Only Problem makes the command fail: Note and NotChecked are shown but leave the exit status at
// kDone.
enum class Status { Ok, Note, Problem, NotChecked };

// The words serve both the text and the JSON output. The longest, "not checked", has 11
// characters, which is the width text() pads this column to.
QString statusText(Status status)
{
    switch (status) {
    case Status::Ok:
        return QStringLiteral("ok");
    case Status::Note:
        return QStringLiteral("note");
    case Status::Problem:
        return QStringLiteral("problem");
    case Status::NotChecked:
        return QStringLiteral("not checked");
    }
    return {};
}

// One finding. A check's name may occur more than once, since checkConsole adds one entry for each
// thing it finds.
struct Check
{
    QString name;
    Status status;
    QString message;
    QString fix; // for a problem: the one command or step that puts it right
    // json() starts from this object and then inserts its own keys, so a key named check, status,
    // message or fix in here would be overwritten.
    QJsonObject extra; // what the board said, as data
};

// How many of the bytes that came are shown when they are not an announcement.
constexpr int kShownBytes = 16;
// Where a line's message starts, after the status and the check's name.
constexpr int kMessageColumn = 26;
// The checks of this machine's port, in their order, before the board's.
const QStringList kLocalChecks{QStringLiteral("port"),        QStringLiteral("driver"),       QStringLiteral("holders"),
                               QStringLiteral("permissions"), QStringLiteral("modemmanager"), QStringLiteral("brltty"),
                               QStringLiteral("console")};

// Runs once per object: the m_ fields gather state during execute and are not reset, so a second
// run on the same object would start from the first one's findings.
class Doctor : public Command
{
public:
    explicit Doctor(Context &context)
        : Command(context, QStringLiteral("doctor"),
                  QStringLiteral("Checks what stands between this program and the board, one line per check (ok, "
                                 "note, problem), each problem with what fixes it: the port and its driver, other "
                                 "programs that have it open, permissions, ModemManager, brltty, a login console "
                                 "on the port, and the board's announcement. It reads the board as 'read' does and "
                                 "never writes to it. Exit status: 0 the board answered and nothing is wrong; 1 a "
                                 "problem was found; 3 the port cannot be opened."))
    {
    }

private:
    void addOptions() override
    {
        addPortOption();
        m_parser.addOptions({m_json, m_root});
    }

    // Settles the root folder before execute, because the checks take it from the context.
    Result<> validate() override
    {
        if (m_parser.isSet(m_root)) {
            const QString root = m_parser.value(m_root);
            if (!QFileInfo(root).isDir())
                return Failure{kBadInput, QStringLiteral("--root: %1 is not a folder").arg(root)};
            // Made absolute, so that the paths built on it do not depend on the current folder.
            m_context.systemRoot = QDir(root).absolutePath();
        }
        return Done{};
    }

    // Gathers all findings first, then decides the exit status, then prints, then returns. Except
    // when choosing the port fails for another reason than a missing one, the list is printed
    // before any failure is returned, so a person sees the findings along with the error.
    Result<> execute() override
    {
        const auto chosen = choosePort();
        // No port named and none plugged in: just then the checks that need no port (ModemManager,
        // brltty) help most, and the checklist says what is missing.
        const bool none = !chosen && chosen.failure().exit == kPortFailed;
        // Any other failure to choose, one whose exit is not kPortFailed, ends the command here
        // with no checklist.
        if (!chosen && !none)
            return chosen.failure();
        const QString path = none ? QString() : platform::devicePath(*chosen);
        const QString root = m_context.systemRoot;
        // Before the board's open: a network host may keep it waiting for seconds.
        platform::StopRequests stops;
        // Points at a local object, so it is good only until execute returns. It has to be set
        // before checkBoard, which hands it to the BoardLine.
        m_stops = &stops;
        bool openable = true;
        // The test of none comes first because chosen holds no value then. For a network port
        // openable stays true, so the board is still read.
        if (!none && platform::isNetworkPortName(*chosen)) {
            // Nothing on this machine stands between us and a board across the network but the network.
            for (const QString &name : kLocalChecks)
                add(name, Status::NotChecked, QStringLiteral("a network port"));
        } else {
            // Asked once and passed to each check, which then either looks or says that it was not
            // made on this system.
            const bool available = platform::portChecksAvailable();
            const platform::PortDevice device = none ? platform::PortDevice() : platform::portDevice(path, root);
            openable = checkPort(path, device, available);
            // Only a path that exists but is no serial port sets m_skipped. A missing port leaves
            // it empty, so the other checks still run and can tell, for example, that brltty took
            // the adapter.
            if (m_skipped.isEmpty()) {
                checkDriver(device, available);
                // The check stands left of && so that it runs and adds its line even when openable
                // is already false. The other way round, the short circuit would drop the line
                // from the list. Driver, ModemManager, brltty and console findings do not touch
                // openable: they do not keep the port from being opened.
                openable = checkHolders(device, available) && openable;
                openable = checkAccess(device, available) && openable;
                checkModemManager(device, available);
                checkBrltty(device, available);
                checkConsole(device, available);
            } else {
                // Skips the first name, "port", whose entry checkPort has already added.
                for (const QString &name : kLocalChecks.mid(1))
                    add(name, Status::NotChecked, m_skipped);
            }
        }
        // With no port chosen, openable must be false by now, since chosen then has no value to
        // pass on.
        if (openable) {
            openable = checkBoard(*chosen, path);
        } else {
            // Doctor never tried to open a port that another program holds: it would be refused.
            QString why = QStringLiteral("not read: the port cannot be opened");
            if (m_held)
                why = QStringLiteral("not read: another program holds the port");
            else if (none)
                why = QStringLiteral("not read: no port");
            add(QStringLiteral("board"), Status::NotChecked, why);
        }
        // Advice against a danger to come is a note while the board answers now.
        if (m_answered && m_modemManagerCheck >= 0)
            m_checks[m_modemManagerCheck].status = Status::Note;

        // Comes after ModemManager's entry may have been turned into a note. Counted earlier, a
        // board that answers would still end in kBoardFailed because of that advice.
        const bool problem = std::any_of(m_checks.begin(), m_checks.end(),
                                         [](const Check &check) { return check.status == Status::Problem; });
        // The first that applies wins: a stop request, then a port that cannot be opened, then any
        // problem. A port held by another program is both a problem and not openable, so it gives
        // kPortFailed, not kBoardFailed. Set before the output because json() prints it.
        m_exit = m_stopped ? m_stopped->exit : !openable ? kPortFailed : problem ? kBoardFailed : kDone;
        if (!output(m_parser.isSet(m_json) ? json(path) : text())) {
            // A stop while standard output took nothing more is told as a stop. Otherwise the
            // output failed, and outputFailure() has the reason.
            if (outputStop() != 0)
                return stoppedOutput();
            return Failure{kBoardFailed, QStringLiteral("doctor: %1; the output is incomplete.").arg(outputFailure())};
        }
        // The stop's own failure is returned, though the checks made before it have been printed.
        if (m_stopped)
            return *m_stopped;
        // The failure from choosePort carries its own message, and its exit is kPortFailed, the
        // same as m_exit here. The messages below would need a path, which is empty in this case.
        if (none)
            return chosen.failure();
        if (m_exit != kDone) {
            // Stops were returned above, so m_exit is kPortFailed or kBoardFailed here.
            return Failure{m_exit, m_exit == kPortFailed ? QStringLiteral("%1 cannot be opened.").arg(path)
                                                         : QStringLiteral("Problems found with %1.").arg(path)};
        }
        return Done{};
    }

    // Entries are printed in the order they are added, and m_modemManagerCheck is an index into
    // the list, so nothing may be inserted before that entry or removed.
    void add(const QString &name, Status status, const QString &message, const QString &fix = {},
             const QJsonObject &extra = {})
    {
        m_checks << Check{name, status, message, fix, extra};
    }

    // For advice from the platform checks, which always counts as a problem here; callers test for
    // empty advice themselves where it can occur.
    void add(const QString &name, const platform::Advice &advice)
    {
        add(name, Status::Problem, advice.problem, advice.fix);
    }

    void notChecked(const QString &name)
    {
        add(name, Status::NotChecked, QStringLiteral("not checked on this system"));
    }

    // path: empty when none was named and none is plugged in.
    bool checkPort(const QString &path, const platform::PortDevice &device, bool available)
    {
        // Where the system's files say nothing, opening it for the board's check is what tells.
        if (!available && !path.isEmpty()) {
            add(QStringLiteral("port"), Status::NotChecked, QStringLiteral("%1: not looked up on this system").arg(path));
            // True lets the board's read go ahead, and its open then shows whether the port is
            // there.
            return true;
        }
        if (device.exists && !device.isTerminal) {
            add(QStringLiteral("port"), Status::Problem, QStringLiteral("%1 is not a serial port").arg(path),
                QStringLiteral("name the board's port, such as ttyUSB0 ('roipvoxctl ports' lists them)"));
            // Makes execute mark the remaining local checks as not made, with this reason.
            m_skipped = QStringLiteral("not a serial port");
            return false;
        }
        if (device.exists) {
            // The device node is added only when the path given is another name for it:
            // /dev/serial/by-id/NAME is shown with (/dev/ttyUSB0) after it, while /dev/ttyUSB0
            // stands alone.
            QString message = device.node == path ? path : QStringLiteral("%1 (%2)").arg(path, device.node);
            if (!device.byId.isEmpty())
                message += QStringLiteral(", by-id: ") + device.byId.join(QStringLiteral(", "));
            else
                message += QStringLiteral(", no by-id name");
            add(QStringLiteral("port"), Status::Ok, message);
            return true;
        }
        const QString missing = path.isEmpty() ? QStringLiteral("no USB or Bluetooth serial port is plugged in")
                                               : QStringLiteral("no such port: %1").arg(path);
        // From here on the port is missing. brltty is looked at first, because an adapter it took
        // explains the missing port better than advice to plug one in.
        const auto taken = available ? platform::adapterTakenByBrltty(m_context.systemRoot) : std::nullopt;
        if (taken) {
            // Kept for checkBrltty, which would otherwise see only a missing port and report that
            // all is well.
            m_taken = taken;
            const platform::Advice advice = platform::brlttyAdvice(taken->id, taken->ruleFile, true);
            add(QStringLiteral("port"), Status::Problem, QStringLiteral("%1; %2").arg(missing, advice.problem),
                advice.fix);
            return false;
        }
        QList<platform::PortInfo> adapters, builtIn;
        // The conditional picks one of the two lists by reference, and the port is appended to
        // that one.
        for (const platform::PortInfo &port : m_context.listPorts())
            (isAdapter(port) ? adapters : builtIn) << port;
        const QString plugIn = QStringLiteral("plug in the board's adapter, then look for it in 'sudo dmesg'; if it is "
                                              "not there, try another cable or USB socket");
        // Without a name, built-in ports are mentioned but not suggested as the board's. With a
        // name that does not exist, the adapters listed here are offered instead, if there are
        // any.
        if (path.isEmpty()) {
            QString fix = plugIn;
            if (!builtIn.isEmpty())
                fix += QStringLiteral("; a built-in serial port (%1) is used only when named with -p")
                           .arg(portNames(builtIn));
            add(QStringLiteral("port"), Status::Problem, missing, fix);
        } else {
            add(QStringLiteral("port"), Status::Problem, missing,
                adapters.isEmpty() ? QStringLiteral("no USB serial adapter is listed here: ") + plugIn
                                   : QStringLiteral("name one of the ports here: %1").arg(portNames(adapters)));
        }
        return false;
    }

    // Tells what stands behind the port, from the most telling to the least: a USB adapter with
    // its id, another driver, or no device at all. None of these is a problem.
    void checkDriver(const platform::PortDevice &device, bool available)
    {
        if (!available)
            return notChecked(QStringLiteral("driver"));
        if (!device.exists)
            return add(QStringLiteral("driver"), Status::NotChecked, QStringLiteral("no port"));
        if (device.usb) {
            QString message = QStringLiteral("%1, USB %2").arg(device.driver, platform::usbIdText(*device.usb));
            if (!device.usbProduct.isEmpty())
                message += QStringLiteral(" (%1)").arg(device.usbProduct);
            return add(QStringLiteral("driver"), Status::Ok, message);
        }
        if (!device.driver.isEmpty())
            return add(QStringLiteral("driver"), Status::Ok, QStringLiteral("%1, not a USB adapter").arg(device.driver));
        add(QStringLiteral("driver"), Status::Note,
            QStringLiteral("no device stands behind %1 (a pseudo-terminal or another virtual port)").arg(device.name));
    }

    // Returns false only when some process is seen to have the port open. What could not be looked
    // at returns true, so that the read is still tried.
    bool checkHolders(const platform::PortDevice &device, bool available)
    {
        if (!available) {
            notChecked(QStringLiteral("holders"));
            return true;
        }
        // When checks are available, a node that exists but is no terminal was turned away by
        // checkPort, so in practice this means that the port is missing.
        if (!device.exists || !device.isTerminal) {
            add(QStringLiteral("holders"), Status::NotChecked, QStringLiteral("no serial port"));
            return true;
        }
        const platform::PortHolders holders = platform::portHolders(device.node, m_context.systemRoot);
        // One holder is enough to fail. who and steps grow side by side, and each step names its
        // process by the entry just added to who.
        if (!holders.seen.isEmpty()) {
            QStringList who, steps;
            for (const platform::PortHolder &holder : holders.seen) {
                who << QStringLiteral("%1 (PID %2)").arg(holder.command).arg(holder.pid);
                // ser2net holds the device for a client of its own: stopping it would cut off
                // every remote user, where closing that one client is enough.
                if (holder.command == QLatin1String("ser2net")) {
                    steps << QStringLiteral("close the client that %1 serves the port to over the network (a window, "
                                            "a roipvoxctl or a terminal on another machine); stopping ser2net would "
                                            "cut off every remote user")
                                 .arg(who.last());
                } else {
                    // A process that belongs to a service is stopped through systemd; any other is
                    // to be quit by its name and PID, such as "quit minicom (PID 812)".
                    steps << (holder.service.isEmpty()
                                  ? QStringLiteral("quit %1").arg(who.last())
                                  : QStringLiteral("run 'sudo systemctl stop %1'").arg(holder.service));
                }
            }
            add(QStringLiteral("holders"), Status::Problem,
                QStringLiteral("%1 is open in %2").arg(device.name, who.join(QStringLiteral(", "))),
                steps.join(QStringLiteral("; ")));
            // Lets execute say that another program holds the port, instead of only that it cannot
            // be opened.
            m_held = true;
            return false;
        }
        // Kept for checkBoard: if the board then stays silent, one of these processes may be
        // reading its bytes.
        m_unseen = holders.unseen;
        if (holders.unseen > 0) {
            add(QStringLiteral("holders"), Status::Note,
                QStringLiteral("no other process has it open among those this user may look at; %1 of other users "
                               "%2 not looked at (as root they are)")
                    .arg(holders.unseen == 1 ? QStringLiteral("1 process")
                                             : QStringLiteral("%1 processes").arg(holders.unseen),
                         holders.unseen == 1 ? QStringLiteral("was") : QStringLiteral("were")));
        } else {
            add(QStringLiteral("holders"), Status::Ok, QStringLiteral("no other process has it open"));
        }
        return true;
    }

    bool checkAccess(const platform::PortDevice &device, bool available)
    {
        if (!available) {
            notChecked(QStringLiteral("permissions"));
            return true;
        }
        if (!device.exists) {
            add(QStringLiteral("permissions"), Status::NotChecked, QStringLiteral("no port"));
            return true;
        }
        // Looks at the resolved node, not the path given, which may be a link to it.
        const platform::NodeAccess access = platform::nodeAccess(device.node, m_context.systemRoot);
        const platform::Advice advice = platform::accessAdvice(access, device.node);
        if (!advice.isEmpty()) {
            add(QStringLiteral("permissions"), Status::Problem,
                QStringLiteral("%1 owner %2 group %3 (%4): %5")
                    .arg(device.node, access.owner, access.group, access.mode, advice.problem),
                advice.fix);
            // False keeps the board from being read, as an open would be refused, and leads to
            // kPortFailed.
            return false;
        }
        add(QStringLiteral("permissions"), Status::Ok,
            QStringLiteral("%1 group %2 (%3); %4 may read and write it")
                .arg(device.node, access.group, access.mode, access.user));
        return true;
    }

    // Each return rules out one case, so the advice at the end is reached only when ModemManager
    // runs, the port is a USB adapter and no rule keeps ModemManager away from it. That advice
    // reads the USB id, which the test of device.usb guarantees.
    void checkModemManager(const platform::PortDevice &device, bool available)
    {
        const QString name = QStringLiteral("modemmanager");
        if (!available)
            return notChecked(name);
        if (!platform::modemManagerRunning(m_context.systemRoot))
            return add(name, Status::Ok, QStringLiteral("ModemManager is not running"));
        if (!device.exists)
            return add(name, Status::Note, QStringLiteral("ModemManager is running; with no port, nothing more is known"));
        if (!device.usb) {
            return add(name, Status::Note,
                       QStringLiteral("ModemManager is running; it probes USB adapters, and %1 is none")
                           .arg(device.name));
        }
        if (device.modemManagerIgnores) {
            return add(name, Status::Ok,
                       QStringLiteral("ModemManager is running; a udev rule tells it to leave this adapter alone"));
        }
        // Taken before the entry is added, so the list's size is the index the entry gets: with
        // port, driver, holders and permissions already there, it is 4. execute turns that entry
        // into a note if the board answers.
        m_modemManagerCheck = int(m_checks.size());
        add(name, platform::modemManagerAdvice(device.name, *device.usb));
    }

    void checkBrltty(const platform::PortDevice &device, bool available)
    {
        const QString name = QStringLiteral("brltty");
        if (!available)
            return notChecked(name);
        // Has to come before the test of device.exists. m_taken is set only when the port is
        // missing, so below that test this case would be reported as ok.
        if (m_taken) {
            return add(name, Status::Problem,
                       QStringLiteral("brltty took USB %1 at its plug-in (%2), as the port check says")
                           .arg(platform::usbIdText(m_taken->id), m_taken->ruleFile),
                       platform::brlttyAdvice(m_taken->id, m_taken->ruleFile, true).fix);
        }
        if (!device.exists)
            return add(name, Status::Ok, QStringLiteral("brltty has taken no USB device that is plugged in"));
        if (!device.usb)
            return add(name, Status::NotChecked, QStringLiteral("not a USB adapter"));
        const QString rule = platform::brlttyRuleFor(*device.usb, m_context.systemRoot);
        if (rule.isEmpty()) {
            return add(name, Status::Ok,
                       QStringLiteral("no brltty udev rule claims USB %1").arg(platform::usbIdText(*device.usb)));
        }
        // The last argument is false here, where the adapter still has its port, and true where
        // brltty has already taken it. Unlike ModemManager's, this entry remains a problem even
        // when the board answers.
        add(name, platform::brlttyAdvice(*device.usb, rule, false));
    }

    // Can add several problems, as a kernel console and login prompts may share one port. The ok
    // line at the end is added only if none of them was found.
    void checkConsole(const platform::PortDevice &device, bool available)
    {
        const QString name = QStringLiteral("console");
        if (!available)
            return notChecked(name);
        if (device.name.isEmpty())
            return add(name, Status::NotChecked, QStringLiteral("no port"));
        const platform::ConsoleUse use = platform::consoleUse(device.name, m_context.systemRoot);
        if (!use.kernelConsole.isEmpty()) {
            add(name, Status::Problem,
                QStringLiteral("the kernel writes its console to %1 (%2 on its command line)")
                    .arg(device.name, use.kernelConsole),
                QStringLiteral(
                    "remove %1 from the kernel's command line (GRUB_CMDLINE_LINUX in /etc/default/grub, "
                    "then 'sudo update-grub'; on a Raspberry Pi, /boot/firmware/cmdline.txt, or /boot/cmdline.txt "
                    "on older systems), and restart")
                    .arg(use.kernelConsole));
        }
        // These units are enabled, so disabling them is enough to keep them away; the next group
        // needs masking.
        for (const QString &unit : use.enabledGettys) {
            add(name, Status::Problem, QStringLiteral("%1 runs a login prompt on %2").arg(unit, device.name),
                QStringLiteral("sudo systemctl disable --now %1").arg(unit));
        }
        // Made at boot from console=, or started by hand: disabling does not keep it away, masking does.
        for (const QString &unit : use.otherGettys) {
            add(name, Status::Problem, QStringLiteral("%1 runs a login prompt on %2").arg(unit, device.name),
                QStringLiteral("sudo systemctl mask --now %1").arg(unit));
        }
        if (use.kernelConsole.isEmpty() && use.enabledGettys.isEmpty() && use.otherGettys.isEmpty())
            add(name, Status::Ok, QStringLiteral("no login prompt and no kernel console on %1").arg(device.name));
    }

    // False when the port could not be opened.
    bool checkBoard(const QString &device, const QString &path)
    {
        const QString name = QStringLiteral("board");
        // The lock is taken before the line is opened. A failure here counts as a port that could
        // not be opened, so the exit status is kPortFailed.
        if (const auto held = holdPort(device); !held) {
            add(name, Status::Problem, held.failure().message);
            return false;
        }
        const bool remote = platform::isNetworkPortName(device);
        const auto network = platform::parseNetworkPort(device);
        // Null when the name did not parse as a network port, which is why served is tested before
        // its kind is read.
        const auto *served = std::get_if<platform::NetworkPort>(&network);
        const bool socket = remote && served && served->kind == platform::NetworkPort::Kind::Socket;
        // Gets the lock as well, because BoardLine lets go of it for each open and takes it back
        // after each close.
        BoardLine line(m_context, device, m_stops, &m_lock);
        // Ends as soon as the announcement is complete; a silent board takes the whole of
        // kReadWaitMs.
        const auto reading = line.read(protocol::kReadWaitMs);
        if (reading) {
            // Lets execute turn ModemManager's advice into a note.
            m_answered = true;
            const Values values = valuesFromReading(*reading);
            QStringList shownValues;
            for (const Field &field : fields())
                shownValues << field.key + QLatin1Char(' ') + shown(field, values.value(field.key));
            // The text shows each value after its field's key; the same values go into the JSON as
            // data, under settings.
            add(name, Status::Ok, QStringLiteral("announced: ") + shownValues.join(QStringLiteral(", ")), {},
                {{QStringLiteral("settings"), values}});
            return true;
        }
        const protocol::Outcome outcome = line.report().outcome;
        // A read that failed with the announcement complete was stopped as it ended.
        if (outcome == protocol::Outcome::Stopped || outcome == protocol::Outcome::Read) {
            // Sets the exit status and is returned once the list is printed. The board's entry is
            // not a problem, since nothing was learnt about it.
            m_stopped = reading.failure();
            add(name, Status::NotChecked, QStringLiteral("not read: stopped"));
            return true;
        }
        // Silence and bytes that make no announcement get their own advice below. Every other
        // outcome is told with the read's own message.
        if (outcome != protocol::Outcome::NoAnswer && outcome != protocol::Outcome::Malformed) {
            // The messages say what went wrong in their first sentence and what to do in the rest.
            const QString &message = reading.failure().message;
            const qsizetype end = message.indexOf(QLatin1String(". "));
            // Splits only where a capital letter follows the first ". " and the message is one
            // line. "The port is busy. Close the other program." becomes the problem "The port is
            // busy" and the fix "Close the other program", without its last full stop. A message
            // that does not fit this is shown whole, with no fix.
            if (end > 0 && end + 2 < message.size() && message.at(end + 2).isUpper() && !message.contains(u'\n'))
                add(name, Status::Problem, message.left(end), message.mid(end + 2).chopped(message.endsWith(u'.') ? 1 : 0));
            else
                add(name, Status::Problem, message);
            // Only a port that did not open gives false. Any other failure happened on an open
            // port and ends in kBoardFailed.
            return reading.failure().exit != kPortFailed;
        }
        const QByteArray &received = line.received();
        // The count comes from the report, not from received, which keeps no more than kKeptBytes
        // and could be shorter.
        const qint64 receivedBytes = qint64(line.report().receivedBytes);
        if (receivedBytes == 0) {
            // Another user's program reading the port takes the board's words before we hear them.
            const QString unseen = m_unseen > 0 ? QStringLiteral("a program of another user may hold the port: run "
                                                                 "'sudo roipvoxctl doctor -p %1' to see every one; "
                                                                 "else ")
                                                      .arg(path)
                                                : QString();
            QString check = QStringLiteral("check that the board has power, that its cable is in, and that this is "
                                           "the board's own port ('roipvoxctl ports' lists them)");
            if (remote)
                check = QStringLiteral("check that the board has power and that its cable is in; then ") + onTheNode();
            // If processes went unseen, the step to run as root comes first and the check of power
            // and cable follows after "else".
            add(name, Status::Problem,
                QStringLiteral("silent: nothing came within %1 ms of opening the port").arg(protocol::kReadWaitMs),
                unseen + check);
            // The port did open, so silence counts as a problem with the board and the exit status
            // is kBoardFailed, not kPortFailed.
            return true;
        }
        // Bytes are outside input: shown as hexadecimal, never as text.
        const QString first = QString::fromLatin1(received.left(kShownBytes).toHex(' '));
        QString check = QStringLiteral("check that this port and its cable are the board's own, straight through; "
                                       "'roipvoxctl monitor' shows what comes");
        // Tested before remote because a socket port is remote too, and the general advice would
        // hide what is special to it: the line's speed is set by the server alone.
        if (socket) {
            check = QStringLiteral("a socket:// port keeps the line as the server set it: give ser2net's connector "
                                   "the board's 9600n81 (connector: serialdev,/dev/...,9600n81,local in "
                                   "/etc/ser2net.yaml, then 'sudo systemctl restart ser2net'), or use rfc2217://, "
                                   "which sets the line itself");
        } else if (remote) {
            check = QStringLiteral("check that the device ser2net serves and its cable are the board's own, straight "
                                   "through: ")
                + onTheNode();
        }
        add(name, Status::Problem,
            QStringLiteral("%1 bytes came, but no announcement (first bytes: %2): a line at another speed than the "
                           "board's 9600 baud, another device, or a crossed cable")
                .arg(receivedBytes)
                .arg(first),
            check, {{QStringLiteral("received"), receivedBytes}, {QStringLiteral("first_bytes"), first}});
        return true;
    }

    // Across the network, this machine's ports are not the board's: the node checks its own.
    static QString onTheNode()
    {
        return QStringLiteral("run 'roipvoxctl doctor -p /dev/...' on the node itself, with the device of ser2net's "
                              "connector line (in /etc/ser2net.yaml), to check that port there");
    }

    // The columns add up to kMessageColumn: 11 for the status, a space, 13 for the name and a
    // space make 26. A change to either width needs the constant changed too, or the fixes no
    // longer line up under the messages.
    QByteArray text() const
    {
        QString out;
        for (const Check &check : m_checks) {
            // The message goes in last, so that a percent sign and digit inside it are not taken
            // for a place to fill.
            out += QStringLiteral("%1 %2 %3\n")
                       .arg(statusText(check.status), -11)
                       .arg(check.name, -13)
                       .arg(check.message);
            // Wrapped under the messages' column, carried on below its own first word.
            const QStringList fix = check.fix.isEmpty()
                ? QStringList()
                : wrapped(QStringLiteral("fix: ") + check.fix,
                          std::max(lineWidth(m_context.columns) - kMessageColumn, 20), 5);
            for (const QString &line : fix)
                out += QString(kMessageColumn, QLatin1Char(' ')) + line + QLatin1Char('\n');
        }
        return out.toUtf8();
    }

    // A fix or port that is absent is written as null, so the keys are there in every case. The
    // exit value is the one execute ends with, as long as the output is taken whole.
    QByteArray json(const QString &path) const
    {
        QJsonArray checks;
        for (const Check &check : m_checks) {
            QJsonObject object = check.extra;
            object.insert(QStringLiteral("check"), check.name);
            object.insert(QStringLiteral("status"), statusText(check.status));
            object.insert(QStringLiteral("message"), check.message);
            object.insert(QStringLiteral("fix"), check.fix.isEmpty() ? QJsonValue() : QJsonValue(check.fix));
            checks.append(object);
        }
        return QJsonDocument(QJsonObject{{QStringLiteral("port"), path.isEmpty() ? QJsonValue() : QJsonValue(path)},
                                         {QStringLiteral("exit"), m_exit},
                                         {QStringLiteral("checks"), checks}})
            .toJson(QJsonDocument::Indented);
    }

    QCommandLineOption m_json{QStringLiteral("json"), QStringLiteral("Print the checks as a JSON object.")};
    QCommandLineOption m_root{QStringLiteral("root"),
                              QStringLiteral("Read the system's files (/proc, /sys, /etc, /run, /usr/lib/udev) under "
                                             "this folder instead of /. The port itself is the real one."),
                              QStringLiteral("DIR")};
    QList<Check> m_checks;
    // Set once, just before the output, since json() reads it.
    int m_exit = kDone;
    QString m_skipped; // why the local checks after the port's were not made
    std::optional<platform::TakenAdapter> m_taken; // brltty took the adapter that the port was
    bool m_held = false; // a process that this user may look at has the port open
    int m_unseen = 0; // processes of other users that were not looked at
    // -1 while there is no such advice; execute tests for that before it uses the index.
    int m_modemManagerCheck = -1; // ModemManager's advice, in m_checks
    bool m_answered = false; // the board announced its settings
    std::optional<Failure> m_stopped; // a stop request ended the board's read
};

} // namespace

int runDoctor(Context &context, const QStringList &arguments)
{
    // A new object for each run, so no findings carry over from an earlier one.
    return Doctor(context).run(arguments);
}

} // namespace cli
