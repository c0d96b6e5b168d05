#pragma once

#include "protocol/board.h"
#include "protocol/settingstext.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The board's values by name, as people meet them in profiles, on command lines and in the page,
// and what the announcement comes to once its values are held to what the board accepts. Every
// front end takes these rules from here.
namespace protocol {

enum class Kind {
    Number, // a whole number within its range
    Tone, // "Bip 1" to "Bip 10": 1 to 10 by name, 0 to 9 on the wire
    Flag, // on or off
    Wave, // "full" or "half"
    Callsign,
    Interval, // minutes, one of kBeaconIntervalsMin
};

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
};

struct Field
{
    FieldId id;
    std::string_view key; // in a profile: release_ms
    std::string_view option; // on a command line: release-ms
    std::string_view valueName; // N, on|off, TEXT...
    Kind kind;
    Range range; // Number and Tone only
};

// In the order a person reads them.
inline constexpr std::array<Field, 10> kFields{{
    {FieldId::Sensitivity, "sensitivity", "sensitivity", "N", Kind::Number, kSensitivity},
    {FieldId::ReleaseMs, "release_ms", "release-ms", "N", Kind::Number, kReleaseMs},
    {FieldId::AntiLoopMs, "anti_loop_ms", "anti-loop-ms", "N", Kind::Number, kAntiLoopMs},
    {FieldId::RogerBeep, "roger_beep", "roger-beep", "on|off", Kind::Flag, {}},
    {FieldId::RogerTone, "roger_tone", "roger-tone", "N", Kind::Tone, {1, kRogerTones}},
    {FieldId::Wave, "wave", "wave", "full|half", Kind::Wave, {}},
    {FieldId::Debug, "debug", "debug", "on|off", Kind::Flag, {}},
    {FieldId::Beacon, "beacon", "beacon", "on|off", Kind::Flag, {}},
    {FieldId::Callsign, "callsign", "callsign", "TEXT", Kind::Callsign, {}},
    {FieldId::BeaconInterval, "beacon_interval_min", "beacon-interval", "MIN", Kind::Interval, {}},
}};

inline constexpr std::string_view kFormatKey = "format";
// A note for people (the repeater, the date): kept in the file, never sent.
inline constexpr std::string_view kCommentKey = "comment";
inline constexpr int kFormatVersion = 1;

const Field *fieldByKey(std::string_view key);
const Field &field(FieldId id);

// What would work, for help texts and for every error: "5 to 25", "on or off"...
std::string allowedText(const Field &field);

// The callsign as the board keeps it: blanks at either end dropped (the board trims them), lower
// case a to z raised (it knows no other alphabet), only printable ASCII (its frame is 8 bytes),
// at most six characters.
std::string boardCallsign(std::string_view text);

// A value as a front end's JSON reader saw it; `json` is how it stands in the file, for naming it.
struct ProfileValue
{
    enum class Type { Null, Bool, Number, String, Other };
    Type type = Type::Null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::string json;
};

// Why the value cannot be used for the field, or nothing; a usable value is normalised in place
// (whole numbers, the callsign as the board keeps it).
std::optional<std::string> checkValue(const Field &field, ProfileValue &value);

// One key of a profile object: what is wrong with it (the message names the key), or which field
// it sets. No field means the entry is to be passed over: "format", "comment", or a null that
// leaves the board's value as it is.
struct ProfileEntry
{
    std::optional<std::string> problem;
    const Field *field = nullptr;
};
ProfileEntry checkProfileEntry(std::string_view key, ProfileValue &value);

inline constexpr std::string_view kProfileNotAnObject = "a profile is one JSON object ({ \"sensitivity\": 12, ... })";

// An announced number the board holds outside what it accepts, and what a front end shows instead.
struct Limited
{
    FieldId field;
    int announced;
    int shown;
};

// The announcement as a front end shows it: numbers limited to their ranges (as the window's
// sliders limit them), the callsign as the board keeps it, and a note of every value that was
// announced outside its range. An interval index beyond the list is not known; the window keeps
// its earlier choice then, the others report it as unknown.
struct Reading
{
    Settings settings;
    std::optional<Beacon> beacon;
    bool intervalKnown = false;
    UnknownFlags unknownFlags; // a flag whose byte was neither '0' nor '1'
    std::vector<Limited> limited;
};
Reading readAnnouncement(const Announcement &announcement);

// The board's values by name, one for each field in kFields' order, as a profile holds them: the
// tone 1 to 10, the interval in minutes. Null is a value not known: the board did not announce it,
// or announced what has no name here.
using NamedValues = std::array<ProfileValue, kFields.size()>;

ProfileValue &valueOf(NamedValues &values, FieldId id);
const ProfileValue &valueOf(const NamedValues &values, FieldId id);

// The announcement as read: null for the beacon's three when there was no beacon piece, for an
// interval index past the list, for a tone past the ten, and for a flag that was neither 0 nor 1.
NamedValues namedValues(const Reading &reading);
// What a fresh window shows before anything is read.
NamedValues defaultValues();

// The fields whose value is not known, in kFields' order. A write needs every one known.
std::vector<FieldId> unknownFields(const NamedValues &values);

// The wire values, or nothing when one of them is not known. An interval with no index stays -1,
// which the encoder refuses.
std::optional<Settings> settingsFrom(const NamedValues &values);
std::optional<Beacon> beaconFrom(const NamedValues &values);

// A write's steps in the order the board needs them, each after its delay from the step before
// (the line is opened at the start). Each front end runs them on its own timers.
enum class WriteStep {
    WakeUp, // send "*", throw away the announcement
    Settings, // send the settings text
    Acknowledgement, // check the reply; send the beacon text when it acknowledges
    Stored, // the beacon is stored: report, close the line
};

struct TimedStep
{
    WriteStep step;
    int afterMs;
};

inline constexpr std::array<TimedStep, 4> kWriteSteps{{
    {WriteStep::WakeUp, kWakeUpAfterOpenMs},
    {WriteStep::Settings, kSettingsAfterWakeUpMs},
    {WriteStep::Acknowledgement, kAcknowledgementWaitMs},
    {WriteStep::Stored, kBeaconStoreMs},
}};

constexpr int writeDurationMs()
{
    int total = 0;
    for (const TimedStep &step : kWriteSteps)
        total += step.afterMs;
    return total;
}

} // namespace protocol
