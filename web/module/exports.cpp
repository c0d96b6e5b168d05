#include "web/module/exports.h"

#include "protocol/board.h"
#include "protocol/exchange.h"
#include "protocol/settingstext.h"
#include "protocol/values.h"

#include <algorithm>
#include <cmath>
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

// An announcement as the page shows it, without its braces: shared by a decode and an exchange's
// report, so both say the same.
std::string readingJson(const protocol::Reading &reading)
{
    std::string json = "\"values\":" + valuesJson(protocol::namedValues(reading)) + ",\"limited\":[";
    for (const protocol::Limited &limited : reading.limited) {
        json += json.back() == '[' ? "" : ",";
        json += "{\"key\":" + quoted(protocol::field(limited.field).key);
        json += ",\"announced\":" + std::to_string(limited.announced);
        json += ",\"shown\":" + std::to_string(limited.shown) + "}";
    }
    json += "],\"announcedInterval\":";
    json += reading.beacon && !reading.intervalKnown ? std::to_string(reading.beacon->interval) : "null";
    return json;
}

std::string keysJson(const std::vector<protocol::FieldId> &ids)
{
    std::string json = "[";
    for (const protocol::FieldId id : ids)
        json += (json.size() > 1 ? "," : "") + quoted(protocol::field(id).key);
    return json + "]";
}

// The page's one way to a wire text: built, or refused with the reason in the result.
int built(const std::optional<std::string> &text, const std::optional<std::string> &problem)
{
    g_result = text ? *text : problem.value_or(std::string());
    return text ? 1 : 0;
}

// The page's one exchange, and what it needs around it: the last board read, for what a write
// would change, and the write's step as people see it, which the exchange's own waits hide while
// the line takes a step's bytes or the line opens again for the check.
protocol::Exchange g_exchange;
std::optional<protocol::Reading> g_board;
protocol::Waiting g_step = protocol::Waiting::Nothing;

// The page's clock has fractions of a millisecond; the exchange counts whole ones. Rounded up, a
// step falls after its delay, never before it.
protocol::Millis millis(double now)
{
    return static_cast<protocol::Millis>(std::ceil(now));
}

protocol::NamedValues valuesFrom(unsigned known, int sensitivity, int releaseMs, int antiLoopMs, int rogerBeep,
                                 int rogerTone, int fullWave, int debug, int beacon, std::string_view callsign,
                                 int intervalMin)
{
    using Type = protocol::ProfileValue::Type;
    const auto number = [](int n) { return protocol::ProfileValue{Type::Number, false, double(n), {}, {}}; };
    const auto flag = [](int on) { return protocol::ProfileValue{Type::Bool, on != 0, 0, {}, {}}; };
    const auto text = [](std::string_view t) { return protocol::ProfileValue{Type::String, false, 0, std::string(t), {}}; };
    const protocol::NamedValues given{number(sensitivity), number(releaseMs), number(antiLoopMs), flag(rogerBeep),
                                      number(rogerTone), text(fullWave ? "full" : "half"), flag(debug), flag(beacon),
                                      text(callsign), number(intervalMin)};
    protocol::NamedValues values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (known & (1u << i))
            values[i] = given[i];
    }
    return values;
}

// The write's step people are shown, in kWriteSteps' order and then the check: while the line takes
// a step's bytes it is still that step, and the open after the pause belongs to the check.
void followStep()
{
    const protocol::Waiting now = g_exchange.waiting();
    if (now == protocol::Waiting::LineTakes || now == protocol::Waiting::Nothing)
        return;
    if (now == protocol::Waiting::Open && (g_step == protocol::Waiting::Pause || g_step == protocol::Waiting::Check))
        return;
    g_step = now == protocol::Waiting::Open ? protocol::Waiting::WakeUp : now;
}

std::string stepJson()
{
    std::size_t done = 0;
    const char *name = "verify";
    switch (g_step) {
    case protocol::Waiting::WakeUp:
    case protocol::Waiting::Settings:
    case protocol::Waiting::Acknowledgement:
    case protocol::Waiting::Stored:
        while (done < protocol::kWriteSteps.size() && protocol::nameOf(g_step) != stepName(protocol::kWriteSteps[done].step))
            ++done;
        name = protocol::nameOf(g_step);
        break;
    case protocol::Waiting::Pause:
    case protocol::Waiting::Check:
        done = protocol::kWriteSteps.size();
        break;
    case protocol::Waiting::Nothing:
    case protocol::Waiting::Open:
    case protocol::Waiting::Announcement:
    case protocol::Waiting::LineTakes:
        return "\"step\":null,\"done\":0,\"of\":0";
    }
    return "\"step\":" + quoted(name) + ",\"done\":" + std::to_string(done)
        + ",\"of\":" + std::to_string(protocol::kWriteSteps.size() + 1);
}

std::string reportJson(const protocol::Report &report)
{
    std::string json = "{\"outcome\":" + quoted(protocol::nameOf(report.outcome));
    json += ",\"sent\":" + quoted(protocol::nameOf(report.sent));
    json += ",\"checking\":" + boolean(report.checking);
    json += ",\"receivedBytes\":" + std::to_string(report.receivedBytes);
    json += ",\"reading\":" + (report.reading ? "{" + readingJson(*report.reading) + "}" : std::string("null"));
    json += ",\"unknown\":" + keysJson(report.unknown);
    json += ",\"problem\":" + (report.problem.empty() ? std::string("null") : quoted(report.problem));
    return json + ",\"notKept\":" + keysJson(report.notKept) + "}";
}

// After every event: an exchange that ended with a reading leaves it as the board's, one that
// ended without leaves none (the board may hold anything after a write that did not finish); a
// refused write never started.
void after()
{
    followStep();
    if (g_exchange.running() || g_exchange.report().outcome == protocol::Outcome::Refused)
        return;
    g_board = g_exchange.report().reading;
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
    g_result = json + "," + readingJson(protocol::readAnnouncement(*announcement)) + "}";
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

void rv_exchange_start_read(double now, int waitMs)
{
    g_step = protocol::Waiting::Nothing;
    g_board.reset();
    g_exchange.startRead(millis(now), waitMs);
    after();
}

void rv_exchange_start_write(double now, unsigned known, int sensitivity, int releaseMs, int antiLoopMs, int rogerBeep,
                             int rogerTone, int fullWave, int debug, int beacon, const std::uint8_t *callsign,
                             std::size_t callsignSize, int intervalMin, int check)
{
    g_step = protocol::Waiting::Nothing;
    g_exchange.startWrite(millis(now),
                          valuesFrom(known, sensitivity, releaseMs, antiLoopMs, rogerBeep, rogerTone, fullWave, debug,
                                     beacon, view(callsign, callsignSize), intervalMin),
                          check != 0);
    if (g_exchange.running())
        g_board.reset();
    after();
}

void rv_exchange_opened(double now)
{
    g_exchange.opened(millis(now));
    after();
}

void rv_exchange_open_failed(double now)
{
    g_exchange.openFailed(millis(now));
    after();
}

void rv_exchange_written(double now, int complete)
{
    g_exchange.written(millis(now), complete != 0);
    after();
}

void rv_exchange_received(double now, const std::uint8_t *bytes, std::size_t size)
{
    g_exchange.received(millis(now), view(bytes, size));
    after();
}

void rv_exchange_line_lost(double now)
{
    g_exchange.lineLost(millis(now));
    after();
}

void rv_exchange_stop(double now, int atOnce)
{
    g_exchange.stop(millis(now), atOnce ? protocol::Stop::Now : protocol::Stop::Asked);
    after();
}

void rv_exchange_time_reached(double now)
{
    g_exchange.timeReached(millis(now));
    after();
}

void rv_exchange_state()
{
    std::string json = "{\"actions\":[";
    while (const auto action = g_exchange.nextAction()) {
        json += json.back() == '[' ? "{\"kind\":" : ",{\"kind\":";
        switch (action->kind) {
        case protocol::Action::Kind::Open:
            json += "\"open\"}";
            break;
        case protocol::Action::Kind::DiscardInput:
            json += "\"discard\"}";
            break;
        case protocol::Action::Kind::Write:
            json += "\"write\",\"bytes\":" + quoted(action->bytes) + "}";
            break;
        case protocol::Action::Kind::Close:
            json += "\"close\"}";
            break;
        }
    }
    const auto deadline = g_exchange.deadline();
    json += "],\"running\":" + boolean(g_exchange.running());
    json += ",\"waiting\":" + quoted(protocol::nameOf(g_exchange.waiting()));
    json += ",\"deadline\":" + (deadline ? std::to_string(*deadline) : std::string("null"));
    json += "," + (g_exchange.isWrite() && g_exchange.running() ? stepJson() : std::string("\"step\":null,\"done\":0,\"of\":0"));
    json += ",\"sent\":" + quoted(protocol::nameOf(g_exchange.sent()));
    json += ",\"finishing\":" + boolean(g_exchange.finishingWrite());
    json += ",\"report\":" + (g_exchange.running() ? std::string("null") : reportJson(g_exchange.report()));
    g_result = json + "}";
}

void rv_exchange_changed(unsigned known, int sensitivity, int releaseMs, int antiLoopMs, int rogerBeep, int rogerTone,
                         int fullWave, int debug, int beacon, const std::uint8_t *callsign, std::size_t callsignSize,
                         int intervalMin)
{
    const protocol::NamedValues wanted = valuesFrom(known, sensitivity, releaseMs, antiLoopMs, rogerBeep, rogerTone,
                                                    fullWave, debug, beacon, view(callsign, callsignSize), intervalMin);
    // With no board read, every value is one the board may not hold.
    std::vector<protocol::FieldId> changed;
    if (g_board)
        changed = protocol::changedFields(*g_board, wanted);
    else
        for (const protocol::Field &field : protocol::kFields)
            changed.push_back(field.id);
    g_result = keysJson(changed);
}
}
