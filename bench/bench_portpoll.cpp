// One tick of the port list poll, as the window runs it ten times a second, beside one listing of
// the system's ports, by Qt and by the window's own names-only reading of sysfs. Run it inside bench/devsandbox: listing the ports may open them.
#include "app/Unit1.h"

#include "platform/portlister.h"
#include "platform/sysfsports.h"

#include <QSerialPortInfo>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

void pollTick(benchmark::State &state)
{
    Tfrm frm(platform::systemPortLister());
    auto *poll = frm.findChild<QTimer *>(QStringLiteral("atualizaportas"));
    poll->stop(); // fired by hand below, through the same connection the window uses
    if (!QMetaObject::invokeMethod(poll, "timeout", Qt::DirectConnection)) {
        state.SkipWithError("the poll tick cannot be fired");
        return;
    }
    for (auto _ : state)
        QMetaObject::invokeMethod(poll, "timeout", Qt::DirectConnection);
}

void availablePorts(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QSerialPortInfo::availablePorts());
}

// The names the window lists, read from sysfs by the same rules.
void sysfsPortNames(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::sysfsPortNames());
}

} // namespace

BENCHMARK(sysfsPortNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(pollTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(availablePorts)->Unit(benchmark::kMicrosecond);
