#pragma once

#include "protocol/board.h"
#include "protocol/fields.h"
#include "protocol/settingstext.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The board's values by name, as people meet them in profiles, on command lines and in the page,
// and what the announcement comes to once its values are held to what the board accepts. Every
// front end takes these rules from here.
namespace protocol {

inline constexpr std::string_view kFormatKey = "format";
// A note for people (the repeater, the date): kept in the file, never sent.
inline constexpr std::string_view kCommentKey = "comment";
inline constexpr int kFormatVersion = 1;

// What would work, for help texts and for every error: "5 to 25", "on or off"...
std::string allowedText(const Field &field);

// The callsign as the board keeps it: blanks at either end dropped (the board trims them), lower
// case a to z raised (it knows no other alphabet), only printable ASCII, no longer than its places.
std::string boardText(const Field &field, std::string_view text);

// Why the value cannot be used for the field, or nothing; a usable value is normalised in place
// (whole numbers, a text as the board keeps it).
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

// An announced index past a choice's list (or a tone past its range): it has no name, so its
// value is not known. The window keeps its earlier choice then.
struct Unlisted
{
    FieldId field;
    int announced;
};

// The announcement as a front end shows it: numbers limited to their ranges (as the window's
// sliders limit them), a text as the board keeps it, and a note of every value that was announced
// outside its range or list. Null for a piece that did not come, a flag whose byte was neither 0
// nor 1, and an index with no name.
struct Reading
{
    NamedValues values;
    std::vector<Limited> limited;
    std::vector<Unlisted> unlisted;
};
Reading readAnnouncement(const Announcement &announcement);

// What a fresh window shows before anything is read.
NamedValues defaultValues();

// The fields whose value is not known, in kFields' order. A write needs every one known.
std::vector<FieldId> unknownFields(const NamedValues &values);

} // namespace protocol
