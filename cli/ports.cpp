/*
 * Asks the context once for the list of serial ports and writes it either as a JSON array or as
 * one tab-separated line for each port. Both forms go through the same helper for USB ids, and
 * differ in how they show a value the system does not know: null in JSON, "-" in text. Finding no
 * port still ends in success.
 */
#include "cli/commands.h"
#include "platform/portcheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

namespace {

// Four lower-case digits, padded with zeros: 0x403 gives "0403". An absent id gives an empty
// string, which the callers turn into null or "-".
QString hex(std::optional<quint16> id)
{
    return id ? QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0')) : QString();
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

class Ports : public Command
{
public:
    explicit Ports(Context &context)
        : Command(context, QStringLiteral("ports"),
                  QStringLiteral("Lists the serial ports: name, description, maker, USB vendor:product, serial "
                                 "number, tab-separated, \"-\" where the system knows nothing."))
    {
    }

private:
    void addOptions() override { m_parser.addOption(m_json); }

    Result<> execute() override
    {
        const QList<platform::PortInfo> ports = m_context.listPorts();
        if (m_parser.isSet(m_json)) {
            QJsonArray list;
            for (const platform::PortInfo &port : ports) {
                // An unknown value keeps its key and holds null, so the objects share one shape.
                // The ids are strings of hex digits, not numbers.
                list.append(QJsonObject{
                    {QStringLiteral("name"), port.name},
                    {QStringLiteral("path"), textOrNull(port.path)},
                    {QStringLiteral("description"), textOrNull(port.description)},
                    {QStringLiteral("manufacturer"), textOrNull(port.manufacturer)},
                    {QStringLiteral("vendor_id"), textOrNull(hex(port.vendorId))},
                    {QStringLiteral("product_id"), textOrNull(hex(port.productId))},
                    {QStringLiteral("serial_number"), textOrNull(port.serialNumber)},
                });
            }
            output(QJsonDocument(list).toJson(QJsonDocument::Indented));
            return Done{};
        }
        // With --json the method has already returned, so there an empty list is an empty array
        // without this message.
        if (ports.isEmpty())
            tell(QStringLiteral("No serial port found. Is the board plugged in?"));
        for (const platform::PortInfo &port : ports) {
            // One id is enough to fill the cell: vendor 0403 without a product gives "0403:".
            const QString usb = port.vendorId || port.productId
                                    ? hex(port.vendorId) + QLatin1Char(':') + hex(port.productId)
                                    : QString();
            // A device describes itself: its words reach a terminal only with their control
            // characters shown, never acted on.
            QStringList cells{platform::shownText(port.name)};
            // A tab inside a description would read as a column separator and shift the cells
            // after it, so it becomes a space first.
            for (const QString &cell : {port.description, port.manufacturer, usb, port.serialNumber})
                cells << (cell.isEmpty() ? QStringLiteral("-")
                                         : platform::shownText(QString(cell).replace(QLatin1Char('\t'), QLatin1Char(' '))));
            print(cells.join(QLatin1Char('\t')));
        }
        return Done{};
    }

    QCommandLineOption m_json{QStringLiteral("json"), QStringLiteral("Print a JSON array of objects.")};
};

} // namespace

int runPorts(Context &context, const QStringList &arguments)
{
    return Ports(context).run(arguments);
}

} // namespace cli
