// The window's icon as raw RGBA pixels, which the program shows without an image decoder (finding
// one costs its start-up a few ms): iconpixels PNG... writes each beside itself as .rgba;
// iconpixels --check PNG... fails when a .rgba no longer holds its PNG's pixels.
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QStringList files = QCoreApplication::arguments().mid(1);
    const bool check = !files.isEmpty() && files.constFirst() == QLatin1String("--check");
    if (check)
        files.removeFirst();
    int stale = 0;
    for (const QString &png : files) {
        const QImage image = QImage(png).convertToFormat(QImage::Format_RGBA8888);
        if (image.isNull()) {
            std::fprintf(stderr, "%s: not a picture\n", qPrintable(png));
            return 2;
        }
        QByteArray pixels;
        for (int y = 0; y < image.height(); ++y)
            pixels.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
        QFile raw(QString(png).replace(QLatin1String(".png"), QLatin1String(".rgba")));
        if (check) {
            if (!raw.open(QIODevice::ReadOnly) || raw.readAll() != pixels) {
                std::fprintf(stderr, "%s does not hold the pixels of %s: run ./dev icons\n",
                             qPrintable(raw.fileName()), qPrintable(png));
                ++stale;
            }
        } else if (!raw.open(QIODevice::WriteOnly) || raw.write(pixels) != pixels.size()) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(raw.fileName()));
            return 2;
        }
    }
    return stale == 0 ? 0 : 1;
}
