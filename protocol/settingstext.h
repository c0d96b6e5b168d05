#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace protocol {

inline constexpr std::string_view kSeparator = "\xC2\xA7"; // "§" in UTF-8, whatever this file's encoding
inline constexpr std::string_view kBeaconTag = "CW=";
inline constexpr std::string_view kAckMarker = "ONFO";
inline constexpr std::string_view kWakeUp = "*";

struct Settings
{
    int sensitivity = 5;
    int releaseMs = 1200;
    int antiLoopMs = 300;
    bool rogerBeep = false;
    int rogerTone = 0;
    bool fullWave = true;
    bool debug = false;
};

struct Beacon
{
    bool enabled = false;
    std::string callsign;
    int interval = 0;
};

// A flag travels as '0' or '1'; any other byte says nothing of what the board holds there.
struct UnknownFlags
{
    bool rogerBeep = false;
    bool fullWave = false;
    bool debug = false;
    bool beacon = false;
};

struct Announcement
{
    Settings settings;
    std::optional<Beacon> beacon; // absent: the beacon fields stay as they are
    UnknownFlags unknownFlags; // their values in settings and beacon are off, and mean nothing
};

// The wire texts, or nothing when a value does not fit what the board takes: a number or tone
// outside its range, an interval past the list, a callsign longer than its six places or outside
// printable ASCII. A value that does not fit would shift every field after it.
std::optional<std::string> encodeSettings(const Settings &settings);
std::optional<std::string> encodeBeacon(const Beacon &beacon);

// Why encodeSettings or encodeBeacon refuses, naming the field as a profile does; nothing when
// it does not.
std::optional<std::string> settingsProblem(const Settings &settings);
std::optional<std::string> beaconProblem(const Beacon &beacon);

// The settings piece follows the first "§"; the beacon piece follows "CW=" inside it. A settings
// piece shorter than 13 bytes, or without digits where numbers stand, rejects the whole
// announcement; a malformed beacon piece only leaves the beacon out. Numbers come back as read:
// limiting them to the controls' ranges is the window's business.
std::optional<Announcement> decodeAnnouncement(std::string_view received);

// Whether received bytes hold an announcement at all: a "§" with bytes after it.
bool hasAnnouncement(std::string_view received);

// Whether everything the board announces has come: a settings piece and a beacon piece that
// decode. A read may end there instead of waiting out its time.
bool isCompleteAnnouncement(std::string_view received);

bool isAcknowledgement(std::string_view reply);

// A callsign as the beacon carries it: the text upper-cased (a to z only: the board knows no other
// alphabet), and only printable ASCII kept from what the board sent (its frame is 8 bytes).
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
