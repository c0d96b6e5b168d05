#include "cli/roipvoxctl.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char *argv[])
{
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
    cli::Context context;
    context.out = &out;
    context.in = &in;
    context.err = &err;
    context.environmentPort = qEnvironmentVariable("ROIPVOX_PORT");
    context.errIsTerminal = platform::isTerminal(2);
    bool given = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &given);
    context.columns = given && columns > 0 ? columns : platform::terminalColumns(1);
    return cli::run(context, application.arguments());
}
