#pragma once

#include "protocol/board.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Every setting the board keeps, described once: where it travels, what it may be, how people name
// it. The wire texts, the checks, the profile form, the page's form and the command line's options
// all follow this table; adding a setting starts with a row here.
namespace protocol {

enum class Kind {
    Number, // a whole number within its range, in its steps; zero-padded digits on the wire
    Tone, // named 1 to the range's end ("Bip 1"...), sent as one less
    Flag, // on or off: '1' or '0'; any other byte leaves it unknown
    Choice, // one of a list, named by text or by number; sent as its index
    Text, // printable ASCII, sent right-aligned in its width with blanks before it
};

// The settings piece follows the first "§" of an announcement; the beacon piece follows "CW=" inside
// it. A write sends them in this order.
enum class Piece { Settings, Beacon };
inline constexpr std::array<Piece, 2> kPieces{Piece::Settings, Piece::Beacon};

// In kFields' order: a value's place in every list of values is its FieldId.
enum class FieldId {
    Sensitivity,
    ReleaseMs,
    AntiLoopMs,
    RogerBeep,
    RogerTone,
    Wave,
    Debug,
    Beacon,
    Callsign,
    BeaconInterval,
    Count, // not a field: how many there are
};

struct Field
{
    FieldId id;
    std::string_view key; // in a profile: release_ms
    std::string_view option; // on a command line: release-ms
    std::string_view valueName; // in help texts: N, on|off, TEXT...
    std::string_view about; // for help texts, before what is allowed
    std::string_view unit{}; // after a number: ms, minutes
    Kind kind;
    Piece piece;
    std::size_t at; // where it starts in its piece, counted from 1 as the board's texts are described
    std::size_t width;
    // A byte here that is not a digit makes the whole piece unreadable; otherwise it leaves only
    // this value unknown.
    bool digitsOnly = false;
    Range range{}; // Number and Tone
    int step = 1; // Number
    std::span<const std::string_view> names{}; // a Choice named by text
    std::span<const int> numbers{}; // a Choice named by number
    // What a fresh window shows: a Number's or a Tone's value as named, a Flag's 0 or 1, a Choice's
    // index; a Text's text.
    int defaultValue = 0;
    std::string_view defaultText{};
};

// The wave's index is what travels: '0' half, '1' full.
inline constexpr std::array<std::string_view, 2> kWaveNames{"half", "full"};
inline constexpr std::array<int, 5> kBeaconIntervalsMin{10, 20, 30, 60, 80};

// In the order a person reads them, as the window shows them.
inline constexpr std::array<Field, static_cast<std::size_t>(FieldId::Count)> kFields{{
    {.id = FieldId::Sensitivity, .key = "sensitivity", .option = "sensitivity", .valueName = "N",
     .about = "VOX sensitivity (lower is more sensitive)", .kind = Kind::Number, .piece = Piece::Settings,
     .at = 1, .width = 2, .digitsOnly = true, .range = {5, 25}, .defaultValue = 5},
    {.id = FieldId::ReleaseMs, .key = "release_ms", .option = "release-ms", .valueName = "N",
     .about = "VOX release time in ms", .unit = "ms", .kind = Kind::Number, .piece = Piece::Settings, .at = 3, .width = 4,
     .digitsOnly = true, .range = {100, 2000}, .defaultValue = 1200},
    {.id = FieldId::AntiLoopMs, .key = "anti_loop_ms", .option = "anti-loop-ms", .valueName = "N",
     .about = "Anti-loop delay in ms", .unit = "ms", .kind = Kind::Number, .piece = Piece::Settings, .at = 7, .width = 3,
     .digitsOnly = true, .range = {0, 500}, .defaultValue = 300},
    {.id = FieldId::RogerBeep, .key = "roger_beep", .option = "roger-beep", .valueName = "on|off",
     .about = "The roger beep", .kind = Kind::Flag, .piece = Piece::Settings, .at = 10, .width = 1},
    {.id = FieldId::RogerTone, .key = "roger_tone", .option = "roger-tone", .valueName = "N",
     .about = "The roger beep's tone, Bip N", .kind = Kind::Tone, .piece = Piece::Settings, .at = 11, .width = 1,
     .digitsOnly = true, .range = {1, 10}, .defaultValue = 1},
    {.id = FieldId::Wave, .key = "wave", .option = "wave", .valueName = "full|half", .about = "Wave mode",
     .kind = Kind::Choice, .piece = Piece::Settings, .at = 12, .width = 1, .names = kWaveNames, .defaultValue = 1},
    {.id = FieldId::Debug, .key = "debug", .option = "debug", .valueName = "on|off",
     .about = "The board's debug output, for 'roipvoxctl monitor'", .kind = Kind::Flag, .piece = Piece::Settings,
     .at = 13, .width = 1},
    {.id = FieldId::Beacon, .key = "beacon", .option = "beacon", .valueName = "on|off",
     .about = "The CW identifier beacon", .kind = Kind::Flag, .piece = Piece::Beacon, .at = 1, .width = 1},
    {.id = FieldId::Callsign, .key = "callsign", .option = "callsign", .valueName = "TEXT",
     .about = "The beacon's callsign, kept as the board keeps it (upper case, no blanks at its ends)",
     .kind = Kind::Text, .piece = Piece::Beacon, .at = 2, .width = 6},
    {.id = FieldId::BeaconInterval, .key = "beacon_interval_min", .option = "beacon-interval", .valueName = "MIN",
     .about = "Minutes between beacons", .unit = "minutes",
     .kind = Kind::Choice, .piece = Piece::Beacon, .at = 8, .width = 1,
     .digitsOnly = true, .numbers = kBeaconIntervalsMin},
}};

constexpr bool inFieldIdOrder()
{
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i].id != static_cast<FieldId>(i))
            return false;
    }
    return true;
}
static_assert(inFieldIdOrder(), "every row of kFields stands at its FieldId's place");

const Field &field(FieldId id);
const Field *fieldByKey(std::string_view key);

// How long a piece is: it ends where its last field does.
std::size_t pieceLength(Piece piece);

// A value as a profile, a command line or the page names it. `json` is how it stands in a file, for
// naming it in a message.
struct ProfileValue
{
    enum class Type { Null, Bool, Number, String, Other };
    Type type = Type::Null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::string json;
};

// One value for each field, in kFields' order. Null is a value not known: the board did not
// announce it, or announced what has no name here.
using NamedValues = std::array<ProfileValue, kFields.size()>;

ProfileValue &valueOf(NamedValues &values, FieldId id);
const ProfileValue &valueOf(const NamedValues &values, FieldId id);

// A number as a profile may hold it when it is whole (and not absurdly large); nothing otherwise.
std::optional<int> wholeNumber(const ProfileValue &value);

// A text as a JSON string: quotes, backslashes and control bytes escaped, the rest (UTF-8 too) as it is.
std::string jsonString(std::string_view text);

ProfileValue numberValue(int number);
ProfileValue flagValue(bool on);
ProfileValue textValue(std::string text);
ProfileValue unknownValue();

// Between a named value and what travels for a Number, Tone, Flag or Choice: a number's own
// value, a tone's or a choice's index, a flag's 0 or 1. Going to the wire gives nothing for a
// value that is not known, not listed, or text; coming from it gives null for what has no name.
std::optional<int> wireNumber(const Field &field, const ProfileValue &value);
ProfileValue fromWire(const Field &field, int number);

} // namespace protocol
