// Renders the window to PNG files, as a user sees it at start and with the troubleshooting panel
// shown: renderwindow OUTPUT_DIR. Runs headless with QT_QPA_PLATFORM=offscreen.
#include "app/Unit1.h"

#include "platform/portlister.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPixmap>

namespace {

class FixedPortLister : public platform::PortLister
{
public:
    QByteArray portListText() override { return "ttyUSB0"; }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Interface ROIP / Controladora VOX"));
    QApplication application(argc, argv);
    const QDir output(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

    Tfrm frm(std::make_unique<FixedPortLister>());
    frm.show();
    QApplication::processEvents();
    if (!frm.grab().save(output.filePath(QStringLiteral("window.png"))))
        return 1;
    frm.findChild<QAction *>(QStringLiteral("MenuItem1"))->trigger();
    QApplication::processEvents();
    return frm.grab().save(output.filePath(QStringLiteral("window-troubleshooting.png"))) ? 0 : 1;
}
