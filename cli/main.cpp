#include "cli/roipvoxctl.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// Standard output that was closed when the program started: every write fails, with the system's
// reason, so that a result is never reported as written.
class ClosedOutput : public QIODevice
{
public:
    explicit ClosedOutput(const QString &reason)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        setErrorString(reason);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override { return -1; }
};

} // namespace

int main(int argc, char *argv[])
{
    // Before anything opens a file: a port must never take the number of a closed standard descriptor.
    platform::holdClosedDescriptor(0);
    const QString outClosed = platform::holdClosedDescriptor(1);
    platform::holdClosedDescriptor(2);
    QCoreApplication application(argc, argv);
    platform::useBinaryStandardOutput();
    QFile out;
    QFile in;
    QFile err;
    // The descriptors, not the C streams: the monitor's bytes and every message leave as they are
    // written, where a pipe's stream would hold them back in its buffer.
    out.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered);
    in.open(0, QIODevice::ReadOnly);
    err.open(2, QIODevice::WriteOnly | QIODevice::Unbuffered);
    ClosedOutput closed(outClosed);
    cli::Context context;
    context.out = outClosed.isEmpty() ? static_cast<QIODevice *>(&out) : &closed;
    context.outDescriptor = outClosed.isEmpty() ? 1 : -1;
    context.in = &in;
    context.err = &err;
    context.environmentPort = qEnvironmentVariable("ROIPVOX_PORT");
    context.errIsTerminal = platform::isTerminal(2);
    bool given = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &given);
    context.columns = given && columns > 0 ? columns : platform::terminalColumns(1);
    int status = cli::run(context, application.arguments());
    // Results were written unbuffered; a file system that reports its failure only at the close
    // still turns a success into one.
    out.close();
    if (outClosed.isEmpty()) {
        if (const QString failed = platform::closeDescriptor(1); !failed.isEmpty() && status == cli::kDone) {
            err.write(QStringLiteral("roipvoxctl: could not finish writing standard output: %1\n").arg(failed).toUtf8());
            status = cli::kBoardFailed;
        }
    }
    return status;
}
