/*
 * Translates calls made of plain numbers and byte pointers into calls on the protocol rules, and
 * leaves the textual answer in a shared string that the caller fetches afterwards. The rule calls
 * work from their arguments or from the staged values, while the exchange calls drive one
 * long-lived exchange object. Each event on that exchange converts the page's time, hands the
 * event on, and then settles what is known of the board. The page then asks for the state, which
 * hands over the pending actions, so asking changes what the next asking returns. Values have to
 * be staged before an encoding, a write or a comparison, since those read the staged set as it
 * stands.
 */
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

// A new result replaces the whole string, which may move its storage. A pointer taken from
// rv_result_data is therefore good only until the next call that leaves a result, and the bytes
// have to be copied out before that.
std::string g_result;

std::string_view view(const std::uint8_t *data, std::size_t size)
{
    // With size 0 the pointer is not looked at, so a caller with nothing to pass may give null.
    return size ? std::string_view(reinterpret_cast<const char *>(data), size) : std::string_view();
}

using protocol::jsonString;

std::string boolean(bool value)
{
    // JSON wants the words; std::to_string on a bool would give 1 or 0.
    return value ? "true" : "false";
}

std::string kindName(protocol::Kind kind)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind added later. The return after the switch covers a value that matches no label.
    switch (kind) {
    case protocol::Kind::Number:
        return "number";
    case protocol::Kind::Tone:
        return "tone";
    case protocol::Kind::Flag:
        return "flag";
    case protocol::Kind::Choice:
        return "choice";
    case protocol::Kind::Text:
        return "text";
    }
    return {};
}

std::string pieceName(protocol::Piece piece)
{
    // The test names one piece only: whatever is not Settings is reported as the beacon.
    return piece == protocol::Piece::Settings ? "settings" : "beacon";
}

std::string valueJson(const protocol::ProfileValue &value)
{
    using Type = protocol::ProfileValue::Type;
    switch (value.type) {
    case Type::Bool:
        return boolean(value.flag);
    case Type::Number:
        // The cast drops a fraction toward zero, so 2.5 is written as 2, and it needs a number
        // that fits an int.
        return std::to_string(static_cast<int>(value.number));
    case Type::String:
        return jsonString(value.text);
    // Both types leave the switch for the shared null: the page learns that there is no value to
    // show, not which of the two it was.
    case Type::Null:
    case Type::Other:
        break;
    }
    return "null";
}

// Keys in the order a person reads them; a profile file's order is the page's business.
std::string valuesJson(const protocol::NamedValues &values)
{
    // The opening brace is the one character present before the first key, so a size above 1 means
    // that a comma is due.
    std::string json = "{";
    for (const protocol::Field &field : protocol::kFields) {
        json += json.size() > 1 ? "," : "";
        json += jsonString(field.key) + ":" + valueJson(protocol::valueOf(values, field.id));
    }
    return json + "}";
}

// An announcement as the page shows it, without its braces: shared by a decode and an exchange's
// report, so both say the same.
std::string readingJson(const protocol::Reading &reading)
{
    // In the two lists below, a last character of [ means that nothing has been listed yet. After
    // one entry the last character is }, and the next entry starts with a comma.
    std::string json = "\"values\":" + valuesJson(reading.values) + ",\"limited\":[";
    for (const protocol::Limited &limited : reading.limited) {
        json += json.back() == '[' ? "" : ",";
        json += "{\"key\":" + jsonString(protocol::field(limited.field).key);
        json += ",\"announced\":" + std::to_string(limited.announced);
        json += ",\"shown\":" + std::to_string(limited.shown) + "}";
    }
    json += "],\"unlisted\":[";
    for (const protocol::Unlisted &unlisted : reading.unlisted) {
        json += json.back() == '[' ? "" : ",";
        json += "{\"key\":" + jsonString(protocol::field(unlisted.field).key);
        json += ",\"announced\":" + std::to_string(unlisted.announced) + "}";
    }
    return json + "]";
}

std::string keysJson(const std::vector<protocol::FieldId> &ids)
{
    // Keeps the order of the ids it is given; no ids give [].
    std::string json = "[";
    for (const protocol::FieldId id : ids)
        json += (json.size() > 1 ? "," : "") + jsonString(protocol::field(id).key);
    return json + "]";
}

// The page's one way to a wire text: built, or refused with the reason in the result.
int built(const std::optional<std::string> &text, const std::optional<std::string> &problem)
{
    // A refusal that comes without a reason leaves an empty result, so the caller has to go by the
    // returned 0 and not by the length of the text.
    g_result = text ? *text : problem.value_or(std::string());
    return text ? 1 : 0;
}

// The page's one exchange, and the last board read, for what a write would change.
protocol::Exchange g_exchange;
// Empty means that nothing is known of the board, and rv_exchange_changed then lists every field.
std::optional<protocol::Reading> g_board;
// The time of the last event, for the write's progress.
protocol::Millis g_now = 0;

// The page's clock has fractions of a millisecond; the exchange counts whole ones. Rounded up, a
// step falls after its delay, never before it.
protocol::Millis millis(double now)
{
    // Kept as well as returned, because rv_exchange_state takes no time of its own: the progress
    // it reports is as of the last event and does not move between events.
    g_now = static_cast<protocol::Millis>(std::ceil(now));
    return g_now;
}

// The values the page stages one by one for a write, an encoding or a comparison. One never staged
// is one nobody knows.
protocol::NamedValues g_staged;

std::string progressJson()
{
    // The step None still yields the same four keys, so the reader finds them whether or not a
    // write is under way.
    const protocol::Progress progress = g_exchange.progress(g_now);
    if (progress.step == protocol::Step::None)
        return "\"step\":null,\"done\":0,\"of\":0,\"leftMs\":0";
    return "\"step\":" + jsonString(protocol::nameOf(progress.step)) + ",\"done\":" + std::to_string(progress.done)
        + ",\"of\":" + std::to_string(progress.of) + ",\"leftMs\":" + std::to_string(progress.leftMs);
}

std::string reportJson(const protocol::Report &report)
{
    std::string json = "{\"outcome\":" + jsonString(protocol::nameOf(report.outcome));
    json += ",\"sent\":" + jsonString(protocol::nameOf(report.sent));
    json += ",\"checking\":" + boolean(report.checking);
    json += ",\"writeFinished\":" + boolean(report.writeFinished);
    json += ",\"endedWhile\":" + jsonString(protocol::nameOf(report.endedWhile));
    json += ",\"receivedBytes\":" + std::to_string(report.receivedBytes);
    // readingJson gives its keys without braces, so they are added here. The other arm is a
    // std::string because both arms of the conditional need a common type.
    json += ",\"reading\":" + (report.reading ? "{" + readingJson(*report.reading) + "}" : std::string("null"));
    json += ",\"unknown\":" + keysJson(report.unknown);
    json += ",\"problem\":" + (report.problem.empty() ? std::string("null") : jsonString(report.problem));
    return json + ",\"notKept\":" + keysJson(report.notKept) + "}";
}

// After every event: an exchange that ended with a reading leaves it as the board's, one that
// ended without leaves none (the board may hold anything after a write that did not finish); a
// refused write never started.
void after()
{
    // While the exchange runs, g_board is left to the two start calls, which clear it at different
    // moments. A refused start gets no further than this line either, so its report cannot replace
    // what was known before.
    if (g_exchange.running() || g_exchange.report().outcome == protocol::Outcome::Refused)
        return;
    // Copies the optional as it is: a report without a reading empties g_board.
    g_board = g_exchange.report().reading;
}

} // namespace

extern "C" {

const std::uint8_t *rv_result_data()
{
    // Nothing here marks the end for the caller, who takes the length from rv_result_size and not
    // from a search for a zero byte.
    return reinterpret_cast<const std::uint8_t *>(g_result.data());
}

std::size_t rv_result_size()
{
    return g_result.size();
}

void rv_rules()
{
    // The order of this list is a contract: rv_value takes a field's position in it as the index.
    std::string json = "{\"fields\":[";
    for (const protocol::Field &field : protocol::kFields) {
        if (json.back() != '[')
            json += ',';
        json += "{\"key\":" + jsonString(field.key) + ",\"kind\":" + jsonString(kindName(field.kind));
        json += ",\"piece\":" + jsonString(pieceName(field.piece)) + ",\"at\":" + std::to_string(field.at);
        json += ",\"width\":" + std::to_string(field.width);
        json += ",\"min\":" + std::to_string(field.range.min) + ",\"max\":" + std::to_string(field.range.max);
        json += ",\"step\":" + std::to_string(field.step) + ",\"choices\":[";
        // Names and numbers go into the same array, names quoted and numbers bare. The test for [
        // spans both loops, so a comma would also fall between the last name and the first number.
        for (const std::string_view name : field.names)
            json += (json.back() == '[' ? "" : ",") + jsonString(name);
        for (const int number : field.numbers)
            json += (json.back() == '[' ? "" : ",") + std::to_string(number);
        json += "],\"unit\":" + jsonString(field.unit);
        json += ",\"allowed\":" + jsonString(protocol::allowedText(field)) + "}";
    }
    json += "],\"formatVersion\":" + std::to_string(protocol::kFormatVersion);
    json += ",\"readWaitMs\":" + std::to_string(protocol::kReadWaitMs);
    json += ",\"keptBytes\":" + std::to_string(protocol::Exchange::kKeptBytes);
    json += ",\"wakeUp\":" + jsonString(protocol::kWakeUp);
    json += ",\"profileNotAnObject\":" + jsonString(protocol::kProfileNotAnObject);
    json += ",\"pauseBetweenExchangesMs\":" + std::to_string(protocol::kPauseBetweenExchangesMs);
    json += ",\"stalledLineMs\":" + std::to_string(protocol::kStalledLineMs);
    // Written by the same function as a decode's values, so the page can treat both alike.
    json += ",\"defaults\":" + valuesJson(protocol::defaultValues()) + "}";
    g_result = json;
}

void rv_decode(const std::uint8_t *received, std::size_t size)
{
    const std::string_view bytes = view(received, size);
    std::string json = "{\"announcement\":" + boolean(protocol::hasAnnouncement(bytes));
    json += ",\"complete\":" + boolean(protocol::isCompleteAnnouncement(bytes));
    const auto announcement = protocol::decodeAnnouncement(bytes);
    // The two flags above are reported even when nothing can be decoded, and the remaining keys
    // are present with empty contents, so the page reads one shape in both cases.
    if (!announcement) {
        g_result = json + ",\"values\":null,\"limited\":[],\"unlisted\":[]}";
        return;
    }
    g_result = json + "," + readingJson(protocol::readAnnouncement(*announcement)) + "}";
}

int rv_is_acknowledgement(const std::uint8_t *reply, std::size_t size)
{
    // Answers through the return value alone and leaves g_result untouched, so an earlier result
    // can still be read after it.
    return protocol::isAcknowledgement(view(reply, size)) ? 1 : 0;
}

void rv_values_clear()
{
    g_staged = protocol::NamedValues{};
}

void rv_value(int index, int type, int flag, double number, const std::uint8_t *text, std::size_t textSize)
{
    using Type = protocol::ProfileValue::Type;
    // An index outside the field list changes nothing, and the caller is not told. The sign is
    // tested before the cast to an unsigned size.
    if (index < 0 || static_cast<std::size_t>(index) >= g_staged.size())
        return;
    protocol::ProfileValue &value = g_staged[static_cast<std::size_t>(index)];
    switch (type) {
    case 1:
        value = protocol::flagValue(flag != 0);
        break;
    case 2:
        // The page's controls give whole numbers; another is named only as one, which keeps the
        // module free of a float formatter.
        value = protocol::numberValue(0);
        // Replaces the placeholder 0 with the real number, fraction included; only the text beside
        // it is restricted.
        value.number = number;
        // 25 is named "25", while 2.5, 1e10, infinity and a value that is not a number all become
        // "a fraction". Finiteness is tested first, and the bound of 1e9 keeps the cast within
        // what a long long holds.
        value.json = std::isfinite(number) && number == std::floor(number) && std::abs(number) <= 1e9
            ? std::to_string(static_cast<long long>(number))
            : "a fraction";
        break;
    case 3:
        value = protocol::textValue(std::string(view(text, textSize)));
        break;
    default:
        value = protocol::ProfileValue{};
        // Type 0 is a plain null; 4 and any number without a case of its own become Other.
        value.type = type == 0 ? Type::Null : Type::Other;
        value.json = type == 0 ? "null" : "?";
        break;
    }
}

int rv_encode(int piece)
{
    // Any piece number other than 0 means the beacon.
    const auto which = piece == 0 ? protocol::Piece::Settings : protocol::Piece::Beacon;
    // Both calls are given the same staged values, so the text and the reason speak of the same
    // input; built takes the text when there is one.
    return built(protocol::encodePiece(which, g_staged), protocol::pieceProblem(which, g_staged));
}

int rv_line_ends(const std::uint8_t *bytes, std::size_t size, int carriedCarriageReturn)
{
    // The object lives for this call only, so the caller carries the state. For the chunks "A\r"
    // and "\nB", the first call returns 1; given back with the second chunk, it makes that LF part
    // of the same line end instead of a second one.
    protocol::LineEnds ends(carriedCarriageReturn != 0);
    g_result = ends.normalised(view(bytes, size));
    return ends.afterCarriageReturn() ? 1 : 0;
}

void rv_board_callsign(const std::uint8_t *text, std::size_t size)
{
    g_result = protocol::boardText(protocol::field(protocol::FieldId::Callsign), view(text, size));
}

void rv_check_entry(const std::uint8_t *key, std::size_t keySize, int type, int flag, double number,
                    const std::uint8_t *text, std::size_t textSize, const std::uint8_t *json, std::size_t jsonSize)
{
    using Type = protocol::ProfileValue::Type;
    protocol::ProfileValue value;
    // The number is cast straight to the enum, so the enumerators have to stay in the order null,
    // bool, number, string, other. A number outside 0 to 4 counts as other.
    value.type = type >= 0 && type <= 4 ? static_cast<Type>(type) : Type::Other;
    value.flag = flag != 0;
    value.number = number;
    value.text = std::string(view(text, textSize));
    value.json = std::string(view(json, jsonSize));
    const protocol::ProfileEntry entry = protocol::checkProfileEntry(view(key, keySize), value);
    std::string result = "{\"problem\":" + (entry.problem ? jsonString(*entry.problem) : std::string("null"));
    result += ",\"key\":" + (entry.field ? jsonString(entry.field->key) : std::string("null"));
    result += ",\"value\":";
    // A value is given back only when the entry sets a field, so "key" and "value" are null
    // together. The number goes through an int, as in valueJson.
    if (!entry.field)
        result += "null";
    else if (value.type == Type::Bool)
        result += boolean(value.flag);
    else if (value.type == Type::Number)
        result += std::to_string(static_cast<int>(value.number));
    else
        result += jsonString(value.text);
    g_result = result + "}";
}

void rv_exchange_start_read(double now, int waitMs, int hold)
{
    // Cleared before the exchange is asked, so even a refused read leaves no reading behind,
    // unlike a refused write.
    g_board.reset();
    g_exchange.startRead(millis(now), waitMs, hold != 0);
    after();
}

void rv_exchange_reset()
{
    // Staged values, the last event's time and the last result outlive this; only the exchange and
    // the board's reading start afresh.
    g_exchange = protocol::Exchange();
    g_board.reset();
}

void rv_exchange_release(double now)
{
    g_exchange.release(millis(now));
    after();
}

void rv_exchange_closed(double now)
{
    g_exchange.closed(millis(now));
    after();
}

void rv_exchange_start_write(double now, int check)
{
    g_exchange.startWrite(millis(now), g_staged, check != 0);
    // Forgotten only once the write is running: a refused write never touched the board, so the
    // earlier reading still holds and can still be compared with.
    if (g_exchange.running())
        g_board.reset();
    after();
}

void rv_exchange_opened(double now)
{
    // The event goes in before after() looks, so an exchange ended by this very event has its
    // reading settled before the call returns. The other event calls keep the same order.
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
    // Takes actions until none is left, so each is handed out once. The page has to carry out the
    // ones it gets, in the order listed; asking again without an event in between does not bring
    // them back.
    while (const auto action = g_exchange.nextAction()) {
        json += json.back() == '[' ? "{\"kind\":" : ",{\"kind\":";
        // Each case closes the object it is in, because only a write has something to add after
        // its kind.
        switch (action->kind) {
        case protocol::Action::Kind::Open:
            json += "\"open\"}";
            break;
        case protocol::Action::Kind::DiscardInput:
            json += "\"discard\"}";
            break;
        case protocol::Action::Kind::Write:
            json += "\"write\",\"bytes\":" + jsonString(action->bytes) + "}";
            break;
        case protocol::Action::Kind::Close:
            json += "\"close\"}";
            break;
        }
    }
    // An absent deadline is written as null, so the page can tell it from a deadline at time 0.
    const auto deadline = g_exchange.deadline();
    json += "],\"running\":" + boolean(g_exchange.running());
    json += ",\"waiting\":" + jsonString(protocol::nameOf(g_exchange.waiting()));
    json += ",\"deadline\":" + (deadline ? std::to_string(*deadline) : std::string("null"));
    json += "," + progressJson();
    json += ",\"sent\":" + jsonString(protocol::nameOf(g_exchange.sent()));
    json += ",\"finishing\":" + boolean(g_exchange.finishingWrite());
    json += ",\"report\":" + (g_exchange.running() ? std::string("null") : reportJson(g_exchange.report()));
    g_result = json + "}";
}

void rv_exchange_changed()
{
    const protocol::NamedValues &wanted = g_staged;
    // With no board read, every value is one the board may not hold.
    std::vector<protocol::FieldId> changed;
    // The reading is dereferenced only in this branch; without one the list below holds all fields
    // in table order, which makes the answer err toward writing.
    if (g_board)
        changed = protocol::changedFields(*g_board, wanted);
    else
        for (const protocol::Field &field : protocol::kFields)
            changed.push_back(field.id);
    g_result = keysJson(changed);
}
}
