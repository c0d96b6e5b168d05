#include "protocol/values.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace protocol {

namespace {

std::optional<int> wholeNumber(const ProfileValue &value)
{
    if (value.type != ProfileValue::Type::Number)
        return std::nullopt;
    if (value.number != std::floor(value.number) || std::abs(value.number) > 1e9)
        return std::nullopt;
    return static_cast<int>(value.number);
}

bool isPrintableAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string_view withoutEndBlanks(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

std::string problem(const ProfileValue &value, std::string_view what)
{
    return value.json + ' ' + std::string(what);
}

std::string keyList()
{
    std::string keys;
    for (const Field &field : kFields) {
        if (!keys.empty())
            keys += ", ";
        keys += field.key;
    }
    return keys;
}

int limitedTo(Range range, int value, FieldId id, std::vector<Limited> &limited)
{
    const int shown = std::clamp(value, range.min, range.max);
    if (shown != value)
        limited.push_back({id, value, shown});
    return shown;
}

} // namespace

const Field *fieldByKey(std::string_view key)
{
    for (const Field &field : kFields) {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

const Field &field(FieldId id)
{
    return kFields[static_cast<std::size_t>(id)];
}

std::string allowedText(const Field &field)
{
    switch (field.kind) {
    case Kind::Number:
    case Kind::Tone:
        return std::to_string(field.range.min) + " to " + std::to_string(field.range.max);
    case Kind::Flag:
        return "on or off";
    case Kind::Wave:
        return "full or half";
    case Kind::Callsign:
        return "0 to " + std::to_string(kCallsignMaxLength) + " printable ASCII characters";
    case Kind::Interval: {
        std::string minutes;
        for (const int interval : kBeaconIntervalsMin) {
            if (!minutes.empty())
                minutes += ", ";
            minutes += std::to_string(interval);
        }
        return minutes;
    }
    }
    return {};
}

std::string boardCallsign(std::string_view text)
{
    // Dropping a character in the middle, or cutting at six, can leave a blank at an end.
    const std::string kept = asciiUpper(printableAscii(text));
    const std::string_view first = withoutEndBlanks(kept).substr(0, static_cast<std::size_t>(kCallsignMaxLength));
    return std::string(withoutEndBlanks(first));
}

std::optional<std::string> checkValue(const Field &field, ProfileValue &value)
{
    const std::string allowed = allowedText(field);
    switch (field.kind) {
    case Kind::Number:
    case Kind::Tone: {
        const auto number = wholeNumber(value);
        if (!number)
            return problem(value, "is not a whole number (" + allowed + ")");
        if (*number < field.range.min || *number > field.range.max)
            return problem(value, "is out of range (" + allowed + ")");
        value.number = *number;
        return std::nullopt;
    }
    case Kind::Flag:
        if (value.type != ProfileValue::Type::Bool)
            return problem(value, "is not true or false");
        return std::nullopt;
    case Kind::Wave:
        if (value.type != ProfileValue::Type::String || (value.text != "full" && value.text != "half"))
            return problem(value, "is not \"full\" or \"half\"");
        return std::nullopt;
    case Kind::Callsign: {
        if (value.type != ProfileValue::Type::String)
            return problem(value, "is not a text (" + allowed + ")");
        if (!isPrintableAscii(value.text))
            return problem(value, "holds a character outside printable ASCII (" + allowed + ")");
        if (withoutEndBlanks(value.text).size() > static_cast<std::size_t>(kCallsignMaxLength))
            return problem(value, "is too long (" + allowed + ")");
        value.text = boardCallsign(value.text);
        return std::nullopt;
    }
    case Kind::Interval: {
        const auto number = wholeNumber(value);
        const auto &intervals = kBeaconIntervalsMin;
        if (!number || std::find(intervals.begin(), intervals.end(), *number) == intervals.end())
            return problem(value, "is not an interval the board has (" + allowed + " minutes)");
        value.number = *number;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

ProfileEntry checkProfileEntry(std::string_view key, ProfileValue &value)
{
    if (key == kFormatKey) {
        if (value.type != ProfileValue::Type::Number || value.number != kFormatVersion)
            return {"format: " + value.json + " is not a format this program reads (1)", nullptr};
        return {};
    }
    if (key == kCommentKey) {
        if (value.type != ProfileValue::Type::String)
            return {"comment: " + value.json + " is not a text", nullptr};
        return {};
    }
    const Field *found = fieldByKey(key);
    if (!found)
        return {std::string(key) + ": unknown key (known: " + keyList() + ")", nullptr};
    if (value.type == ProfileValue::Type::Null)
        return {};
    if (auto why = checkValue(*found, value))
        return {std::string(found->key) + ": " + *why, nullptr};
    return {std::nullopt, found};
}

std::optional<std::string> settingsProblem(const Settings &settings)
{
    const auto outside = [](FieldId id, int value) -> std::optional<std::string> {
        const Field &rule = field(id);
        if (value >= rule.range.min && value <= rule.range.max)
            return std::nullopt;
        return std::string(rule.key) + ": " + std::to_string(value) + " is out of range (" + allowedText(rule) + ")";
    };
    if (auto why = outside(FieldId::Sensitivity, settings.sensitivity))
        return why;
    if (auto why = outside(FieldId::ReleaseMs, settings.releaseMs))
        return why;
    if (auto why = outside(FieldId::AntiLoopMs, settings.antiLoopMs))
        return why;
    // By name, as the tone's range is: the wire's index is one less.
    if (auto why = outside(FieldId::RogerTone, settings.rogerTone + 1))
        return why;
    return std::nullopt;
}

std::optional<std::string> beaconProblem(const Beacon &beacon)
{
    const Field &callsign = field(FieldId::Callsign);
    const std::string named = "\"" + printableAscii(beacon.callsign) + "\"";
    if (!isPrintableAscii(beacon.callsign))
        return std::string(callsign.key) + ": holds a character outside printable ASCII (" + allowedText(callsign) + ")";
    if (beacon.callsign.size() > static_cast<std::size_t>(kCallsignMaxLength))
        return std::string(callsign.key) + ": " + named + " is too long (" + allowedText(callsign) + ")";
    if (beacon.interval < 0 || beacon.interval >= static_cast<int>(kBeaconIntervalsMin.size())) {
        const Field &interval = field(FieldId::BeaconInterval);
        return std::string(interval.key) + ": not an interval the board has (" + allowedText(interval) + " minutes)";
    }
    return std::nullopt;
}

Reading readAnnouncement(const Announcement &announcement)
{
    Reading reading;
    reading.settings = announcement.settings;
    reading.unknownFlags = announcement.unknownFlags;
    Settings &settings = reading.settings;
    settings.sensitivity = limitedTo(kSensitivity, settings.sensitivity, FieldId::Sensitivity, reading.limited);
    settings.releaseMs = limitedTo(kReleaseMs, settings.releaseMs, FieldId::ReleaseMs, reading.limited);
    settings.antiLoopMs = limitedTo(kAntiLoopMs, settings.antiLoopMs, FieldId::AntiLoopMs, reading.limited);
    if (announcement.beacon) {
        Beacon beacon = *announcement.beacon;
        beacon.callsign = boardCallsign(beacon.callsign);
        reading.intervalKnown = beacon.interval >= 0 && beacon.interval < static_cast<int>(kBeaconIntervalsMin.size());
        reading.beacon = beacon;
    }
    return reading;
}

ProfileValue &valueOf(NamedValues &values, FieldId id)
{
    return values[static_cast<std::size_t>(id)];
}

const ProfileValue &valueOf(const NamedValues &values, FieldId id)
{
    return values[static_cast<std::size_t>(id)];
}

namespace {

ProfileValue number(int value)
{
    ProfileValue named;
    named.type = ProfileValue::Type::Number;
    named.number = value;
    named.json = std::to_string(value);
    return named;
}

ProfileValue flag(bool on)
{
    ProfileValue named;
    named.type = ProfileValue::Type::Bool;
    named.flag = on;
    named.json = on ? "true" : "false";
    return named;
}

ProfileValue text(std::string value)
{
    ProfileValue named;
    named.type = ProfileValue::Type::String;
    named.json = "\"";
    for (const char c : value)
        named.json += c == '"' || c == '\\' ? std::string{'\\', c} : std::string{c};
    named.json += '"';
    named.text = std::move(value);
    return named;
}

ProfileValue unknown()
{
    ProfileValue named;
    named.json = "null";
    return named;
}

NamedValues named(const Settings &settings, const std::optional<Beacon> &beacon, bool intervalKnown,
                  const UnknownFlags &unknownFlags = {})
{
    NamedValues values;
    values.fill(unknown());
    valueOf(values, FieldId::Sensitivity) = number(settings.sensitivity);
    valueOf(values, FieldId::ReleaseMs) = number(settings.releaseMs);
    valueOf(values, FieldId::AntiLoopMs) = number(settings.antiLoopMs);
    valueOf(values, FieldId::RogerBeep) = flag(settings.rogerBeep);
    if (settings.rogerTone >= 0 && settings.rogerTone < kRogerTones)
        valueOf(values, FieldId::RogerTone) = number(settings.rogerTone + 1);
    valueOf(values, FieldId::Wave) = text(settings.fullWave ? "full" : "half");
    valueOf(values, FieldId::Debug) = flag(settings.debug);
    if (beacon) {
        valueOf(values, FieldId::Beacon) = flag(beacon->enabled);
        valueOf(values, FieldId::Callsign) = text(beacon->callsign);
        if (intervalKnown)
            valueOf(values, FieldId::BeaconInterval)
                = number(kBeaconIntervalsMin[static_cast<std::size_t>(beacon->interval)]);
    }
    const std::pair<bool, FieldId> flags[] = {{unknownFlags.rogerBeep, FieldId::RogerBeep},
                                              {unknownFlags.fullWave, FieldId::Wave},
                                              {unknownFlags.debug, FieldId::Debug},
                                              {unknownFlags.beacon, FieldId::Beacon}};
    for (const auto &[isUnknown, id] : flags) {
        if (isUnknown)
            valueOf(values, id) = unknown();
    }
    return values;
}

bool known(const ProfileValue &value)
{
    return value.type != ProfileValue::Type::Null && value.type != ProfileValue::Type::Other;
}

int whole(const ProfileValue &value)
{
    return static_cast<int>(value.number);
}

} // namespace

NamedValues namedValues(const Reading &reading)
{
    return named(reading.settings, reading.beacon, reading.intervalKnown, reading.unknownFlags);
}

NamedValues defaultValues()
{
    return named(Settings{}, Beacon{}, true);
}

std::vector<FieldId> unknownFields(const NamedValues &values)
{
    std::vector<FieldId> unknownOnes;
    for (const Field &rule : kFields) {
        if (!known(valueOf(values, rule.id)))
            unknownOnes.push_back(rule.id);
    }
    return unknownOnes;
}

std::optional<Settings> settingsFrom(const NamedValues &values)
{
    for (const FieldId id : {FieldId::Sensitivity, FieldId::ReleaseMs, FieldId::AntiLoopMs, FieldId::RogerBeep,
                             FieldId::RogerTone, FieldId::Wave, FieldId::Debug}) {
        if (!known(valueOf(values, id)))
            return std::nullopt;
    }
    Settings settings;
    settings.sensitivity = whole(valueOf(values, FieldId::Sensitivity));
    settings.releaseMs = whole(valueOf(values, FieldId::ReleaseMs));
    settings.antiLoopMs = whole(valueOf(values, FieldId::AntiLoopMs));
    settings.rogerBeep = valueOf(values, FieldId::RogerBeep).flag;
    settings.rogerTone = whole(valueOf(values, FieldId::RogerTone)) - 1;
    settings.fullWave = valueOf(values, FieldId::Wave).text == "full";
    settings.debug = valueOf(values, FieldId::Debug).flag;
    return settings;
}

std::optional<Beacon> beaconFrom(const NamedValues &values)
{
    for (const FieldId id : {FieldId::Beacon, FieldId::Callsign, FieldId::BeaconInterval}) {
        if (!known(valueOf(values, id)))
            return std::nullopt;
    }
    Beacon beacon;
    beacon.enabled = valueOf(values, FieldId::Beacon).flag;
    beacon.callsign = valueOf(values, FieldId::Callsign).text;
    const auto &intervals = kBeaconIntervalsMin;
    const auto at = std::find(intervals.begin(), intervals.end(), whole(valueOf(values, FieldId::BeaconInterval)));
    beacon.interval = at == intervals.end() ? -1 : static_cast<int>(at - intervals.begin());
    return beacon;
}

} // namespace protocol
