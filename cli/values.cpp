#include "cli/values.h"

#include "protocol/board.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

const QString kSensitivity = QStringLiteral("sensitivity");
const QString kReleaseMs = QStringLiteral("release_ms");
const QString kAntiLoopMs = QStringLiteral("anti_loop_ms");
const QString kRogerBeep = QStringLiteral("roger_beep");
const QString kRogerTone = QStringLiteral("roger_tone");
const QString kWave = QStringLiteral("wave");
const QString kDebug = QStringLiteral("debug");
const QString kBeacon = QStringLiteral("beacon");
const QString kCallsign = QStringLiteral("callsign");
const QString kBeaconInterval = QStringLiteral("beacon_interval_min");
const QString kFormat = QStringLiteral("format");
constexpr int kFormatVersion = 1;

const QString kFull = QStringLiteral("full");
const QString kHalf = QStringLiteral("half");

QString rangeText(protocol::Range range)
{
    return QStringLiteral("%1 to %2").arg(range.min).arg(range.max);
}

QString intervalsText()
{
    QStringList minutes;
    for (const int interval : protocol::kBeaconIntervalsMin)
        minutes << QString::number(interval);
    return minutes.join(QStringLiteral(", "));
}

std::optional<protocol::Range> rangeOf(const QString &key)
{
    if (key == kSensitivity)
        return protocol::kSensitivity;
    if (key == kReleaseMs)
        return protocol::kReleaseMs;
    if (key == kAntiLoopMs)
        return protocol::kAntiLoopMs;
    if (key == kRogerTone)
        return protocol::Range{1, protocol::kRogerTones};
    return std::nullopt;
}

bool isFlag(const QString &key)
{
    return key == kRogerBeep || key == kDebug || key == kBeacon;
}

// The value as it would stand in a profile, for naming it in an error.
QString jsonText(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

std::optional<int> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || std::abs(number) > 1e9)
        return std::nullopt;
    return static_cast<int>(number);
}

bool isPrintableAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; });
}

QString asciiUpper(const QString &text)
{
    return QString::fromStdString(protocol::asciiUpper(text.toStdString()));
}

const Field *fieldByKey(const QString &key)
{
    for (const Field &field : fields()) {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

QString keyList()
{
    QStringList keys;
    for (const Field &field : fields())
        keys << field.key;
    return keys.join(QStringLiteral(", "));
}

} // namespace

const QList<Field> &fields()
{
    static const QList<Field> all{
        {kSensitivity, QStringLiteral("sensitivity"), QStringLiteral("N"), rangeText(protocol::kSensitivity)},
        {kReleaseMs, QStringLiteral("release-ms"), QStringLiteral("N"), rangeText(protocol::kReleaseMs)},
        {kAntiLoopMs, QStringLiteral("anti-loop-ms"), QStringLiteral("N"), rangeText(protocol::kAntiLoopMs)},
        {kRogerBeep, QStringLiteral("roger-beep"), QStringLiteral("on|off"), QStringLiteral("on or off")},
        {kRogerTone, QStringLiteral("roger-tone"), QStringLiteral("N"), rangeText({1, protocol::kRogerTones})},
        {kWave, QStringLiteral("wave"), QStringLiteral("full|half"), QStringLiteral("full or half")},
        {kDebug, QStringLiteral("debug"), QStringLiteral("on|off"), QStringLiteral("on or off")},
        {kBeacon, QStringLiteral("beacon"), QStringLiteral("on|off"), QStringLiteral("on or off")},
        {kCallsign, QStringLiteral("callsign"), QStringLiteral("TEXT"),
         QStringLiteral("0 to %1 printable ASCII characters").arg(protocol::kCallsignMaxLength)},
        {kBeaconInterval, QStringLiteral("beacon-interval"), QStringLiteral("MIN"), intervalsText()},
    };
    return all;
}

QString checkValue(const Field &field, QJsonValue &value)
{
    const QString given = jsonText(value);
    if (const auto range = rangeOf(field.key)) {
        const auto number = wholeNumber(value);
        if (!number)
            return QStringLiteral("%1 is not a whole number (%2)").arg(given, field.allowed);
        if (*number < range->min || *number > range->max)
            return QStringLiteral("%1 is out of range (%2)").arg(given, field.allowed);
        value = *number;
        return {};
    }
    if (isFlag(field.key)) {
        if (!value.isBool())
            return QStringLiteral("%1 is not true or false").arg(given);
        return {};
    }
    if (field.key == kWave) {
        if (value != kFull && value != kHalf)
            return QStringLiteral("%1 is not \"full\" or \"half\"").arg(given);
        return {};
    }
    if (field.key == kCallsign) {
        if (!value.isString())
            return QStringLiteral("%1 is not a text (%2)").arg(given, field.allowed);
        const QString callsign = value.toString();
        if (!isPrintableAscii(callsign))
            return QStringLiteral("%1 holds a character outside printable ASCII (%2)").arg(given, field.allowed);
        if (callsign.size() > protocol::kCallsignMaxLength)
            return QStringLiteral("%1 is too long (%2)").arg(given, field.allowed);
        value = asciiUpper(callsign);
        return {};
    }
    const auto number = wholeNumber(value);
    const auto &intervals = protocol::kBeaconIntervalsMin;
    if (!number || std::find(intervals.begin(), intervals.end(), *number) == intervals.end())
        return QStringLiteral("%1 is not an interval the board has (%2 minutes)").arg(given, field.allowed);
    value = *number;
    return {};
}

std::variant<Values, QString> parseProfile(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("not valid JSON at byte %1: %2").arg(error.offset).arg(error.errorString());
    if (!document.isObject())
        return QStringLiteral("a profile is one JSON object ({ \"sensitivity\": 12, ... })");
    const QJsonObject object = document.object();
    Values values;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == kFormat) {
            if (it.value() != kFormatVersion)
                return QStringLiteral("format: %1 is not a format this program reads (1)").arg(jsonText(it.value()));
            continue;
        }
        const Field *field = fieldByKey(it.key());
        if (!field)
            return QStringLiteral("%1: unknown key (known: %2)").arg(it.key(), keyList());
        if (it.value().isNull())
            continue;
        QJsonValue value = it.value();
        const QString problem = checkValue(*field, value);
        if (!problem.isEmpty())
            return field->key + QStringLiteral(": ") + problem;
        values.insert(field->key, value);
    }
    return values;
}

std::variant<QJsonValue, QString> parseOptionValue(const Field &field, const QString &text)
{
    QJsonValue value;
    if (isFlag(field.key)) {
        if (text != QLatin1String("on") && text != QLatin1String("off"))
            return QStringLiteral("\"%1\" is not on or off").arg(text);
        value = text == QLatin1String("on");
    } else if (rangeOf(field.key) || field.key == kBeaconInterval) {
        bool ok = false;
        const int number = text.toInt(&ok);
        value = ok ? QJsonValue(number) : QJsonValue(text);
    } else {
        value = text;
    }
    const QString problem = checkValue(field, value);
    if (!problem.isEmpty())
        return problem;
    return value;
}

Values valuesFromAnnouncement(const protocol::Announcement &announcement)
{
    const protocol::Settings &settings = announcement.settings;
    Values values;
    values.insert(kSensitivity, std::clamp(settings.sensitivity, protocol::kSensitivity.min, protocol::kSensitivity.max));
    values.insert(kReleaseMs, std::clamp(settings.releaseMs, protocol::kReleaseMs.min, protocol::kReleaseMs.max));
    values.insert(kAntiLoopMs, std::clamp(settings.antiLoopMs, protocol::kAntiLoopMs.min, protocol::kAntiLoopMs.max));
    values.insert(kRogerBeep, settings.rogerBeep);
    values.insert(kRogerTone, settings.rogerTone >= 0 && settings.rogerTone < protocol::kRogerTones
                                  ? QJsonValue(settings.rogerTone + 1)
                                  : QJsonValue());
    values.insert(kWave, settings.fullWave ? kFull : kHalf);
    values.insert(kDebug, settings.debug);
    values.insert(kBeacon, QJsonValue());
    values.insert(kCallsign, QJsonValue());
    values.insert(kBeaconInterval, QJsonValue());
    if (const auto &beacon = announcement.beacon) {
        values.insert(kBeacon, beacon->enabled);
        // As the window keeps it: printable ASCII only, upper case.
        const std::string callsign = protocol::asciiUpper(protocol::printableAscii(beacon->callsign));
        values.insert(kCallsign, QString::fromStdString(callsign).left(protocol::kCallsignMaxLength));
        const auto &intervals = protocol::kBeaconIntervalsMin;
        if (beacon->interval >= 0 && beacon->interval < int(intervals.size()))
            values.insert(kBeaconInterval, intervals[std::size_t(beacon->interval)]);
    }
    return values;
}

protocol::Settings settingsFrom(const Values &values)
{
    protocol::Settings settings;
    settings.sensitivity = values[kSensitivity].toInt();
    settings.releaseMs = values[kReleaseMs].toInt();
    settings.antiLoopMs = values[kAntiLoopMs].toInt();
    settings.rogerBeep = values[kRogerBeep].toBool();
    settings.rogerTone = values[kRogerTone].toInt() - 1;
    settings.fullWave = values[kWave] == kFull;
    settings.debug = values[kDebug].toBool();
    return settings;
}

protocol::Beacon beaconFrom(const Values &values)
{
    protocol::Beacon beacon;
    beacon.enabled = values[kBeacon].toBool();
    beacon.callsign = values[kCallsign].toString().toStdString();
    const auto &intervals = protocol::kBeaconIntervalsMin;
    beacon.interval = int(std::find(intervals.begin(), intervals.end(), values[kBeaconInterval].toInt())
                          - intervals.begin());
    return beacon;
}

QList<Field> differingFields(const Values &before, const Values &after)
{
    QList<Field> differing;
    for (const Field &field : fields()) {
        if (before.value(field.key) != after.value(field.key))
            differing << field;
    }
    return differing;
}

QString shown(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    if (value.isString())
        return value == kFull || value == kHalf ? value.toString() : jsonText(value);
    if (value.isDouble())
        return QString::number(value.toInt());
    return QStringLiteral("unknown");
}

QString plainText(const Values &values)
{
    QString text;
    for (const Field &field : fields())
        text += field.key.leftJustified(21) + shown(values.value(field.key)) + QLatin1Char('\n');
    return text;
}

QByteArray profileJson(const Values &values)
{
    QJsonObject object = values;
    object.insert(kFormat, kFormatVersion);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace cli
