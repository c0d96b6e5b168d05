#include "protocol/values.h"

#include <algorithm>
#include <cmath>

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

Reading readAnnouncement(const Announcement &announcement)
{
    Reading reading;
    reading.settings = announcement.settings;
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

} // namespace protocol
