// Runs a table of cases through the exported rule calls and prints every result as hex, one line
// a case. Built natively and to WebAssembly; the two outputs must be identical byte for byte.
//
//     parity TABLE GENERATED SEED [TRANSCRIPTS]
//
// TABLE holds hand-written rows (see its header); GENERATED more rows follow from SEED. Each of
// TRANSCRIPTS' exchanges (tests/protocol/exchange-transcripts.txt) runs through the exchange's
// calls, and prints what the exchange said after every event.
#include "web/module/exports.h"

#include "protocol/values.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string unescaped(const std::string &text)
{
    // Works in one pass, so a produced byte is never read again as an escape: two backslashes give
    // one backslash, and an x after them stays an x.
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char code = text[++i];
        // i stands on the x here, and the test holds when at least one character follows. "\xC2"
        // gives the byte 0xC2; a text that ends in "\x4" gives the byte 4, and the skip then runs
        // past the end, which ends the loop. What follows has to start with a hex digit, as
        // std::stoi throws otherwise.
        if (code == 'x' && i + 2 < text.size() + 1) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (code == 'r') {
            bytes += '\r';
        } else if (code == 'n') {
            bytes += '\n';
        } else if (code == 't') {
            bytes += '\t';
        } else if (code == '0') {
            bytes += '\0';
        } else {
            // Any other character stands for itself, which is how a backslash is written.
            bytes += code;
        }
    }
    return bytes;
}

std::string hex(const std::uint8_t *data, std::size_t size)
{
    // High half first, two digits a byte: 0xC2 becomes c2. Hex keeps tabs and line breaks in the
    // data from breaking up the one line that a case prints.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0xF];
    }
    return out;
}

std::string hex(const std::string &bytes)
{
    // The bytes are viewed as unsigned before the shifts, so one above 0x7F cannot turn into a
    // negative index.
    return hex(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

const std::uint8_t *bytesOf(const std::string &bytes)
{
    // Valid only while the string lives. A temporary passed inside a call's arguments lasts until
    // that call returns, which is enough for calls that copy the bytes, as rv_value does.
    return reinterpret_cast<const std::uint8_t *>(bytes.data());
}

std::vector<std::string> fieldsOf(const std::string &line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // The line is cut at real tabs first and each field unescaped afterwards, so a \t written
        // inside a field stays data. For the last field, tab is npos and the count becomes huge,
        // which substr cuts down to the rest of the line.
        fields.push_back(unescaped(line.substr(start, tab - start)));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::string field(const std::vector<std::string> &fields, std::size_t index)
{
    // A short row reads as if it ended in empty fields.
    return index < fields.size() ? fields[index] : std::string();
}

int number(const std::vector<std::string> &fields, std::size_t index)
{
    // An absent field or one that is not a number counts as 0.
    return std::atoi(field(fields, index).c_str());
}

// Values as a row writes them, in the fields' order: a number, true or false, "text", null, or
// anything else (a value of no type the profile knows).
void stage(const std::vector<std::string> &values)
{
    // Without this, a row with fewer values than fields would inherit the rest from the row
    // before.
    rv_values_clear();
    // A row may also hold more values than there are fields: rv_value ignores an index past its
    // list.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string &value = values[i];
        const int index = static_cast<int>(i);
        // The exact words are tried before the looser tests on the first character. A quoted text
        // is passed from its second byte with a length two less: "full" with its quotes has six
        // bytes, and four go across. Two quotes with nothing between stage an empty text, which is
        // not the same as null.
        if (value == "null")
            rv_value(index, 0, 0, 0, nullptr, 0);
        else if (value == "true" || value == "false")
            rv_value(index, 1, value == "true", 0, nullptr, 0);
        else if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            rv_value(index, 3, 0, 0, bytesOf(value.substr(1)), value.size() - 2);
        else if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-'))
            rv_value(index, 2, 0, std::strtod(value.c_str(), nullptr), nullptr, 0);
        else
            rv_value(index, 4, 0, 0, nullptr, 0);
    }
}

// Prints the row's input and the call's result.
void run(const std::vector<std::string> &row)
{
    const std::string op = field(row, 0);
    std::string input;
    if (op == "rules") {
        rv_rules();
    } else if (op == "decode") {
        input = field(row, 1);
        rv_decode(bytesOf(input), input.size());
    } else if (op == "ack") {
        input = field(row, 1);
        const int acknowledged = rv_is_acknowledgement(bytesOf(input), input.size());
        // Printed here, because this call answers by its return value and leaves the buffer alone;
        // the common line at the end would show the result of an earlier row.
        std::printf("%s\t%s\t%d\n", op.c_str(), hex(input).c_str(), acknowledged);
        return;
    } else if (op == "encode") {
        // The values start at the third field. The minimum keeps the start within a row that has
        // fewer, which then stages nothing.
        stage(std::vector<std::string>(row.begin() + std::min<std::ptrdiff_t>(2, std::ssize(row)), row.end()));
        // The return value goes into the input column, since the common line prints only the
        // buffer and a difference in the returned 0 or 1 would otherwise not show.
        input = std::to_string(rv_encode(number(row, 1)));
        for (std::size_t i = 2; i < row.size(); ++i)
            input += '|' + row[i];
    } else if (op == "lines") {
        const std::string bytes = field(row, 2);
        // Here too the returned flag comes first: for the bytes a CR the call returns 1, and the
        // column reads 31610d.
        input = std::to_string(rv_line_ends(bytesOf(bytes), bytes.size(), number(row, 1))) + bytes;
    } else if (op == "callsign") {
        input = field(row, 1);
        rv_board_callsign(bytesOf(input), input.size());
    } else if (op == "entry") {
        const std::string key = field(row, 1), text = field(row, 5), json = field(row, 6);
        input = key + '|' + text + '|' + json;
        rv_check_entry(bytesOf(key), key.size(), number(row, 2), number(row, 3),
                       std::strtod(field(row, 4).c_str(), nullptr), bytesOf(text), text.size(), bytesOf(json), json.size());
    } else {
        // An unknown row still prints a line, and the run goes on with the next one.
        std::printf("unknown row %s\n", op.c_str());
        return;
    }
    // Reads the result buffer last, after the one call the row made, so nothing has replaced it
    // yet.
    std::printf("%s\t%s\t%s\n", op.c_str(), hex(input).c_str(), hex(rv_result_data(), rv_result_size()).c_str());
}

// A small generator of our own, so that both builds draw the same numbers.
class Random
{
public:
    // A state of 0 would stay 0 through every shift and exclusive or, so seed 0 is taken as 1.
    explicit Random(std::uint32_t seed) : m_state(seed ? seed : 1) {}
    std::uint32_t next()
    {
        // The 32-bit unsigned state drops the bits shifted out in the same way on every platform.
        // From state 1 the three steps give 8193, 8193 and 270369.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Gives 0 to n - 1; n has to be above 0, since the remainder by 0 is undefined.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    char byte() { return static_cast<char>(next() & 0xFF); }
    std::string bytes(int maxLength)
    {
        std::string text;
        // The length is drawn once, before the bytes, and can be anything from 0 to maxLength.
        for (int n = below(maxLength + 1); n > 0; --n)
            text += byte();
        return text;
    }
    // Mostly digits, now and then a byte that is not.
    std::string digits(int length)
    {
        std::string text;
        for (int i = 0; i < length; ++i)
            text += below(20) ? static_cast<char>('0' + below(10)) : pick("1 xA\xC2\xA7\0-+");
        return text;
    }
    // Needs at least one character to pick from, because below cannot take 0.
    char pick(std::string_view from) { return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))]; }

private:
    std::uint32_t m_state;
};

std::string announcement(Random &random)
{
    // Each part may be absent or damaged, so the decoder meets whole, cut and noisy input. A draw
    // that is not 0 counts as true: below(3) puts noise in front about two times in three, and
    // below(10) leaves out the separator about once in ten.
    std::string text = random.below(3) ? random.bytes(6) : std::string();
    if (random.below(10))
        text += "\xC2\xA7";
    // About seven times in eight the run has 13 characters; otherwise its length is drawn from 0
    // to 13.
    text += random.digits(random.below(8) ? 13 : random.below(14));
    if (random.below(4)) {
        text += random.below(3) ? std::string() : random.bytes(3);
        text += "CW=";
        text += random.pick("01x");
        // The literal with P is split because a hex escape takes in every hex digit that follows:
        // unsplit, the A and B would become part of the escape.
        const std::string callsigns[] = {"PY2ABC", " AB1CD", "  ab12", "      ", "P\xC3\x89" "AB", "\t\rX\x01 "};
        text += random.below(8) ? callsigns[random.below(6)] : random.bytes(6);
        text += random.digits(random.below(6) ? 1 : 0);
    }
    // About one announcement in four carries something after its end, either a second separator
    // with bytes behind it or bytes alone.
    if (!random.below(4))
        text += random.below(2) ? std::string("\xC2\xA7") + random.bytes(8) : random.bytes(8);
    return text;
}

std::vector<std::string> generated(Random &random)
{
    // The bounds given to below for this array and the ones further down are their lengths written
    // out, 13 here. An entry added to one is drawn only when its bound grows with it.
    static const char *const kKeys[] = {"sensitivity", "release_ms", "anti_loop_ms", "roger_beep",
                                        "roger_tone",  "wave",       "debug",        "beacon",
                                        "callsign",    "beacon_interval_min", "format", "comment", "volume"};
    // Two numbers each lead to a decode and to the encode or callsign case, so those come up about
    // twice as often as the other three.
    switch (random.below(7)) {
    case 6: {
        std::string bytes;
        for (int n = random.below(8); n > 0; --n)
            bytes += random.pick("ab\r\n\r\n\xC2");
        // The bytes go in raw: a generated row is already split into fields and does not pass
        // through unescaped.
        return {"lines", std::to_string(random.below(2)), bytes};
    }
    case 0:
    case 1:
        return {"decode", announcement(random)};
    case 2: {
        std::string reply;
        for (int n = random.below(10); n > 0; --n)
            reply += random.pick("ONFOxy\r\n\0");
        return {"ack", reply};
    }
    case 3:
    case 4: {
        const std::string text = random.bytes(8);
        if (random.below(3) == 0)
            return {"callsign", text};
        // The quotes are part of the value, since stage tells a text from a number by them; the
        // bare 1 arrives as a number in a text's place.
        static const char *const kWaves[] = {"\"full\"", "\"half\"", "\"square\"", "1"};
        static const char *const kIntervals[] = {"10", "20", "30", "60", "80", "45", "null"};
        // About one flag in eight is null, a value nobody knows.
        const auto flag = [&random] { return random.below(8) ? (random.below(2) ? "true" : "false") : "null"; };
        // The entries of a braced list are evaluated from left to right, so the draws happen in
        // the same order in both builds. As arguments of an ordinary function call their order
        // would be up to the compiler.
        return {"encode", std::to_string(random.below(2)), std::to_string(random.below(40)),
                std::to_string(random.below(2600)), std::to_string(random.below(700)), flag(),
                std::to_string(random.below(12)), kWaves[random.below(4)], flag(), flag(), '"' + text + '"',
                kIntervals[random.below(7)]};
    }
    default: {
        const std::string numbers[] = {"0", "1", "5", "25", "26", "-3", "2.5", "100", "2000", "60", "1e9", "80"};
        const std::string texts[] = {"full", "half", "py2abc", " AB1 ", "PY2ABCD", "\xC3\x84", "", "square"};
        const int type = random.below(5);
        // The number and the text are drawn whatever the type is, so every entry row uses the same
        // count of draws.
        const std::string number = numbers[random.below(12)];
        const std::string text = texts[random.below(8)];
        // The JSON form agrees with the type: type 2 repeats the number, type 3 quotes the text,
        // type 1 is true and the others are null.
        const std::string json = type == 2 ? number : type == 3 ? '"' + text + '"' : type == 1 ? "true" : "null";
        return {"entry", kKeys[random.below(13)], std::to_string(type), std::to_string(random.below(2)), number, text,
                json};
    }
    }
}

// The values of an announcement's settings piece, as a write is given them: a value nobody knows
// reaches the call as unknown.
void stageAnnounced(const std::string &piece)
{
    // Cleared before the decode, so a piece that cannot be decoded leaves every value unknown and
    // the write is still started with that.
    rv_values_clear();
    // A transcript gives the piece without the separator that opens an announcement, so it is put
    // in front here.
    const auto announcement = protocol::decodeAnnouncement(std::string(protocol::kSeparator) + piece);
    if (!announcement)
        return;
    const protocol::NamedValues values = protocol::readAnnouncement(*announcement).values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const protocol::ProfileValue &value = values[i];
        const int index = static_cast<int>(i);
        switch (value.type) {
        case protocol::ProfileValue::Type::Bool:
            rv_value(index, 1, value.flag ? 1 : 0, 0, nullptr, 0);
            break;
        case protocol::ProfileValue::Type::Number:
            rv_value(index, 2, 0, value.number, nullptr, 0);
            break;
        case protocol::ProfileValue::Type::String:
            rv_value(index, 3, 0, 0, bytesOf(value.text), value.text.size());
            break;
        // Nothing to stage: clearing has already made the value unknown.
        case protocol::ProfileValue::Type::Null:
        case protocol::ProfileValue::Type::Other:
            break;
        }
    }
}

std::string resultText()
{
    // A copy, because the next call to leave a result replaces the buffer.
    return std::string(reinterpret_cast<const char *>(rv_result_data()), rv_result_size());
}

// One transcript line: name, events, what the exchange's own test expects (not read here: the
// page's tests hold this run's answers to it).
void runTranscript(const std::string &line)
{
    const std::size_t firstTab = line.find('\t');
    const std::size_t secondTab = line.find('\t', firstTab + 1);
    // Both tabs are needed. When the first is missing, firstTab + 1 wraps round to 0, so the
    // second search only goes through the line again and finds none either.
    if (firstTab == std::string::npos || secondTab == std::string::npos) {
        std::printf("transcript\tunreadable\n");
        return;
    }
    const std::string name = line.substr(0, firstTab);
    const std::string events = line.substr(firstTab + 1, secondTab - firstTab - 1);
    std::string said;
    double deadline = 0;
    rv_exchange_reset(); // every transcript is a page of its own
    // Stepping past the last event sets start to one more than the length, which ends the loop.
    for (std::size_t start = 0; start <= events.size();) {
        std::size_t end = events.find(' ', start);
        if (end == std::string::npos)
            end = events.size();
        // An event reads verb@time/wait=data, with the later parts optional. "read+hold@10/3000"
        // is a held read at 10 ms that waits 3000 ms, and "rx@25=ON" is the bytes ON received at
        // 25 ms. Events are split at spaces before their data is unescaped, so a space in the data
        // has to be written as \x20.
        const std::string event = events.substr(start, end - start);
        start = end + 1;
        const std::size_t at = event.find('@');
        const std::string verb = event.substr(0, at);
        const std::string rest = at == std::string::npos ? std::string() : event.substr(at + 1);
        // Only the first equals sign divides, so data that holds CW= stays whole.
        const std::size_t equals = rest.find('=');
        const std::string timeText = rest.substr(0, equals);
        const std::string data = equals == std::string::npos ? std::string() : unescaped(rest.substr(equals + 1));
        // Searched for in the time part only, so a slash in the data is not taken for a wait.
        const std::size_t slash = timeText.find('/');
        // A tick without a time happens exactly at the deadline given by the state after the
        // previous event.
        const double now = verb == "tick" && timeText.empty() ? deadline : std::atof(timeText.substr(0, slash).c_str());
        if (verb == "read" || verb == "read+hold") {
            rv_exchange_start_read(now,
                                   slash == std::string::npos ? protocol::kReadWaitMs
                                                              : std::atoi(timeText.substr(slash + 1).c_str()),
                                   verb == "read+hold" ? 1 : 0);
        } else if (verb == "release") {
            rv_exchange_release(now);
        } else if (verb == "closed") {
            rv_exchange_closed(now);
        } else if (verb == "write" || verb == "write+check") {
            // Staging comes first, since the start of a write takes the values staged at that
            // moment.
            stageAnnounced(data);
            rv_exchange_start_write(now, verb == "write+check" ? 1 : 0);
        } else if (verb == "opened") {
            rv_exchange_opened(now);
        } else if (verb == "openfailed") {
            rv_exchange_open_failed(now);
        } else if (verb == "ok" || verb == "short") {
            rv_exchange_written(now, verb == "ok" ? 1 : 0);
        } else if (verb == "rx") {
            rv_exchange_received(now, bytesOf(data), data.size());
        } else if (verb == "lost") {
            rv_exchange_line_lost(now);
        } else if (verb == "stop" || verb == "stopnow") {
            rv_exchange_stop(now, verb == "stopnow" ? 1 : 0);
        } else if (verb == "tick") {
            rv_exchange_time_reached(now);
        } else {
            // Ends this transcript without printing what was gathered so far; main goes on with
            // the next line.
            std::printf("transcript\t%s\tunknown event %s\n", hex(name).c_str(), verb.c_str());
            return;
        }
        // Asked after every event, which also takes the pending actions, so each state shows only
        // the actions its own event brought about.
        rv_exchange_state();
        const std::string state = resultText();
        const std::size_t found = state.find("\"deadline\":");
        // The 11 is the length of the key with its quotes and colon. A null deadline reads as 0,
        // so a bare tick after it would happen at time 0.
        if (found != std::string::npos)
            deadline = std::atof(state.c_str() + found + 11);
        said += (said.empty() ? "" : "\n") + state;
    }
    // The states are joined by line breaks and then written as hex, so a transcript still prints
    // as one line.
    std::printf("transcript\t%s\t%s\n", hex(name).c_str(), hex(said).c_str());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: parity TABLE GENERATED SEED [TRANSCRIPTS]\n");
        return 2;
    }
    // Binary, so that no platform translates line ends and each build reads the same bytes.
    std::ifstream table(argv[1], std::ios::binary);
    if (!table) {
        std::fprintf(stderr, "parity: cannot read %s\n", argv[1]);
        return 2;
    }
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        run(fieldsOf(line));
        ++rows;
    }
    Random random(static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    // One generator serves all the rows, so each row depends on the draws before it: a change to
    // one kind of row also changes the generated rows that follow. A count that is 0 or not a
    // number generates none.
    for (int i = std::atoi(argv[2]); i > 0; --i, ++rows)
        run(generated(random));
    if (argc == 5) {
        std::ifstream transcripts(argv[4], std::ios::binary);
        if (!transcripts) {
            std::fprintf(stderr, "parity: cannot read %s\n", argv[4]);
            return 2;
        }
        for (std::string line; std::getline(transcripts, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            runTranscript(line);
            ++rows;
        }
    }
    // Goes to stderr to keep stdout to the lines that are compared. The exit status tells of wrong
    // use and unreadable files only; a difference between builds shows when their outputs are
    // compared.
    std::fprintf(stderr, "parity: %d rows\n", rows);
    return 0;
}
