#pragma once

#include "protocol/fields.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

inline constexpr std::string_view kSeparator = "\xC2\xA7"; // "§" in UTF-8, whatever this file's encoding
inline constexpr std::string_view kBeaconTag = "CW=";
inline constexpr std::string_view kAckMarker = "ONFO";
inline constexpr std::string_view kWakeUp = "*";

// What the board announced in one field, as it travelled.
struct Announced
{
    bool present = false; // its piece came and could be read
    bool known = false; // a flag's byte was '0' or '1', a digit stood where a choice's index does
    int number = 0; // a number's value, a tone's or a choice's index, a flag's 0 or 1
    std::string text; // a text, without the blanks at its ends
};

struct Announcement
{
    std::array<Announced, kFields.size()> fields; // in kFields' order
    std::array<bool, kPieces.size()> pieces{}; // which pieces came and could be read

    const Announced &operator[](FieldId id) const { return fields[static_cast<std::size_t>(id)]; }
};

// A piece's wire text from the values as named (the tone 1 to 10, the interval in minutes), or
// nothing when one of its values is not known or not what the board takes: a value that does not
// fit would shift every field after it.
std::optional<std::string> encodePiece(Piece piece, const NamedValues &values);
// Why encodePiece refuses, naming the field as a profile does; nothing when it does not.
std::optional<std::string> pieceProblem(Piece piece, const NamedValues &values);

// A settings piece shorter than its fields, or without digits where they must stand, rejects the
// whole announcement; a beacon piece that is only leaves the beacon out. Numbers come back as
// read: limiting them to their ranges is readAnnouncement's business.
std::optional<Announcement> decodeAnnouncement(std::string_view received);

// Whether received bytes hold an announcement at all: a "§" with bytes after it.
bool hasAnnouncement(std::string_view received);

// Whether everything the board announces has come: a settings piece and a beacon piece that
// decode. A read may end there instead of waiting out its time.
bool isCompleteAnnouncement(std::string_view received);

bool isAcknowledgement(std::string_view reply);

// A callsign as the beacon carries it: the text upper-cased (a to z only: the board knows no other
// alphabet), and only printable ASCII kept from what the board sent.
std::string asciiUpper(std::string_view text);
std::string printableAscii(std::string_view text);

// Boards end lines with CR LF, CR or LF, and a CR LF may be split between two reads: each of
// them is one line end. Fed the bytes of one stream in order.
class LineEnds
{
public:
    enum class Byte {
        Text,
        LineEnd,
        SecondHalf, // the LF of a CR LF: its line ended at the CR
    };

    // afterCarriageReturn: the stream's last byte so far was a CR.
    explicit LineEnds(bool afterCarriageReturn = false)
        : m_afterCarriageReturn(afterCarriageReturn)
    {
    }

    Byte next(char c);
    // The bytes with every line end as one LF.
    std::string normalised(std::string_view bytes);
    bool afterCarriageReturn() const { return m_afterCarriageReturn; }

private:
    bool m_afterCarriageReturn;
};

} // namespace protocol
