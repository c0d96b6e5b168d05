// The floor: the least a Qt Widgets window costs. "--timers N" adds N always-on 100 ms timers.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(240, 304);
    window.setWindowTitle(QStringLiteral("minimal"));
    const QStringList arguments = QApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--timers"));
    const int timers = at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : 0;
    for (int i = 0; i < timers; ++i) {
        auto *timer = new QTimer(&window);
        QObject::connect(timer, &QTimer::timeout, &window, [] {});
        timer->start(100);
    }
    window.show();
    return application.exec();
}
