#include "web/module/exports.h"

#include "protocol/board.h"
#include "protocol/settingstext.h"
#include "protocol/values.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::string g_result;

std::string_view view(const std::uint8_t *data, std::size_t size)
{
    return size ? std::string_view(reinterpret_cast<const char *>(data), size) : std::string_view();
}

// Bytes that are not valid JSON text (controls, quotes) are escaped; the rest passes as it is,
// so UTF-8 stays UTF-8.
std::string quoted(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string boolean(bool value)
{
    return value ? "true" : "false";
}

std::string kindName(protocol::Kind kind)
{
    switch (kind) {
    case protocol::Kind::Number:
        return "number";
    case protocol::Kind::Tone:
        return "tone";
    case protocol::Kind::Flag:
        return "flag";
    case protocol::Kind::Wave:
        return "wave";
    case protocol::Kind::Callsign:
        return "callsign";
    case protocol::Kind::Interval:
        return "interval";
    }
    return {};
}

std::string stepName(protocol::WriteStep step)
{
    switch (step) {
    case protocol::WriteStep::WakeUp:
        return "wakeUp";
    case protocol::WriteStep::Settings:
        return "settings";
    case protocol::WriteStep::Acknowledgement:
        return "acknowledgement";
    case protocol::WriteStep::Stored:
        return "stored";
    }
    return {};
}

std::string valueJson(const protocol::ProfileValue &value)
{
    using Type = protocol::ProfileValue::Type;
    switch (value.type) {
    case Type::Bool:
        return boolean(value.flag);
    case Type::Number:
        return std::to_string(static_cast<int>(value.number));
    case Type::String:
        return quoted(value.text);
    case Type::Null:
    case Type::Other:
        break;
    }
    return "null";
}

// Keys in the order a person reads them; a profile file's order is the page's business.
std::string valuesJson(const protocol::NamedValues &values)
{
    std::string json = "{";
    for (const protocol::Field &field : protocol::kFields) {
        json += json.size() > 1 ? "," : "";
        json += quoted(field.key) + ":" + valueJson(protocol::valueOf(values, field.id));
    }
    return json + "}";
}

// The page's one way to a wire text: built, or refused with the reason in the result.
int built(const std::optional<std::string> &text, const std::optional<std::string> &problem)
{
    g_result = text ? *text : problem.value_or(std::string());
    return text ? 1 : 0;
}

} // namespace

extern "C" {

const std::uint8_t *rv_result_data()
{
    return reinterpret_cast<const std::uint8_t *>(g_result.data());
}

std::size_t rv_result_size()
{
    return g_result.size();
}

void rv_rules()
{
    std::string json = "{\"fields\":[";
    for (const protocol::Field &field : protocol::kFields) {
        if (json.back() != '[')
            json += ',';
        json += "{\"key\":" + quoted(field.key) + ",\"kind\":" + quoted(kindName(field.kind));
        json += ",\"min\":" + std::to_string(field.range.min) + ",\"max\":" + std::to_string(field.range.max);
        json += ",\"allowed\":" + quoted(protocol::allowedText(field)) + "}";
    }
    json += "],\"intervalsMin\":[";
    for (const int interval : protocol::kBeaconIntervalsMin)
        json += (json.back() == '[' ? "" : ",") + std::to_string(interval);
    json += "],\"callsignMaxLength\":" + std::to_string(protocol::kCallsignMaxLength);
    json += ",\"formatVersion\":" + std::to_string(protocol::kFormatVersion);
    json += ",\"readWaitMs\":" + std::to_string(protocol::kReadWaitMs);
    json += ",\"writeSteps\":[";
    for (const protocol::TimedStep &step : protocol::kWriteSteps) {
        json += json.back() == '[' ? "" : ",";
        json += "{\"step\":" + quoted(stepName(step.step)) + ",\"afterMs\":" + std::to_string(step.afterMs) + "}";
    }
    json += "],\"wakeUp\":" + quoted(protocol::kWakeUp);
    json += ",\"profileNotAnObject\":" + quoted(protocol::kProfileNotAnObject);
    json += ",\"pauseBetweenExchangesMs\":" + std::to_string(protocol::kPauseBetweenExchangesMs);
    json += ",\"stalledLineMs\":" + std::to_string(protocol::kStalledLineMs);
    json += ",\"defaults\":" + valuesJson(protocol::defaultValues()) + "}";
    g_result = json;
}

void rv_decode(const std::uint8_t *received, std::size_t size)
{
    const std::string_view bytes = view(received, size);
    std::string json = "{\"announcement\":" + boolean(protocol::hasAnnouncement(bytes));
    json += ",\"complete\":" + boolean(protocol::isCompleteAnnouncement(bytes));
    const auto announcement = protocol::decodeAnnouncement(bytes);
    if (!announcement) {
        g_result = json + ",\"values\":null,\"limited\":[]}";
        return;
    }
    const protocol::Reading reading = protocol::readAnnouncement(*announcement);
    json += ",\"values\":" + valuesJson(protocol::namedValues(reading)) + ",\"limited\":[";
    for (const protocol::Limited &limited : reading.limited) {
        json += json.back() == '[' ? "" : ",";
        json += "{\"key\":" + quoted(protocol::field(limited.field).key);
        json += ",\"announced\":" + std::to_string(limited.announced);
        json += ",\"shown\":" + std::to_string(limited.shown) + "}";
    }
    json += "],\"announcedInterval\":";
    json += reading.beacon && !reading.intervalKnown ? std::to_string(reading.beacon->interval) : "null";
    g_result = json + "}";
}

int rv_is_acknowledgement(const std::uint8_t *reply, std::size_t size)
{
    return protocol::isAcknowledgement(view(reply, size)) ? 1 : 0;
}

int rv_encode_settings(int sensitivity, int releaseMs, int antiLoopMs, int rogerBeep, int rogerTone, int fullWave,
                       int debug)
{
    using protocol::FieldId;
    protocol::NamedValues values = protocol::defaultValues();
    const auto set = [&values](FieldId id, protocol::ProfileValue::Type type, int number) {
        protocol::ProfileValue &value = protocol::valueOf(values, id);
        value.type = type;
        value.number = number;
        value.flag = number != 0;
    };
    using Type = protocol::ProfileValue::Type;
    set(FieldId::Sensitivity, Type::Number, sensitivity);
    set(FieldId::ReleaseMs, Type::Number, releaseMs);
    set(FieldId::AntiLoopMs, Type::Number, antiLoopMs);
    set(FieldId::RogerBeep, Type::Bool, rogerBeep);
    set(FieldId::RogerTone, Type::Number, rogerTone);
    set(FieldId::Debug, Type::Bool, debug);
    protocol::valueOf(values, FieldId::Wave).text = fullWave ? "full" : "half";
    const protocol::Settings settings = *protocol::settingsFrom(values);
    return built(protocol::encodeSettings(settings), protocol::settingsProblem(settings));
}

int rv_encode_beacon(int enabled, const std::uint8_t *callsign, std::size_t size, int intervalMin)
{
    using protocol::FieldId;
    protocol::NamedValues values = protocol::defaultValues();
    protocol::valueOf(values, FieldId::Beacon).flag = enabled != 0;
    protocol::valueOf(values, FieldId::Callsign).text = std::string(view(callsign, size));
    protocol::valueOf(values, FieldId::BeaconInterval).number = intervalMin;
    const protocol::Beacon beacon = *protocol::beaconFrom(values);
    return built(protocol::encodeBeacon(beacon), protocol::beaconProblem(beacon));
}

int rv_line_ends(const std::uint8_t *bytes, std::size_t size, int carriedCarriageReturn)
{
    protocol::LineEnds ends(carriedCarriageReturn != 0);
    g_result = ends.normalised(view(bytes, size));
    return ends.afterCarriageReturn() ? 1 : 0;
}

void rv_board_callsign(const std::uint8_t *text, std::size_t size)
{
    g_result = protocol::boardCallsign(view(text, size));
}

void rv_check_entry(const std::uint8_t *key, std::size_t keySize, int type, int flag, double number,
                    const std::uint8_t *text, std::size_t textSize, const std::uint8_t *json, std::size_t jsonSize)
{
    using Type = protocol::ProfileValue::Type;
    protocol::ProfileValue value;
    value.type = type >= 0 && type <= 4 ? static_cast<Type>(type) : Type::Other;
    value.flag = flag != 0;
    value.number = number;
    value.text = std::string(view(text, textSize));
    value.json = std::string(view(json, jsonSize));
    const protocol::ProfileEntry entry = protocol::checkProfileEntry(view(key, keySize), value);
    std::string result = "{\"problem\":" + (entry.problem ? quoted(*entry.problem) : std::string("null"));
    result += ",\"key\":" + (entry.field ? quoted(entry.field->key) : std::string("null"));
    result += ",\"value\":";
    if (!entry.field)
        result += "null";
    else if (value.type == Type::Bool)
        result += boolean(value.flag);
    else if (value.type == Type::Number)
        result += std::to_string(static_cast<int>(value.number));
    else
        result += quoted(value.text);
    g_result = result + "}";
}
}
