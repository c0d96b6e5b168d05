#include "protocol/settingstext.h"

#include "protocol/split.h"

#include <vector>

namespace protocol {

namespace {

constexpr std::size_t kSettingsLength = 13;
constexpr std::size_t kBeaconLength = 8;

// Never cuts: a value already as wide or wider is used unchanged.
std::string leftPadded(std::string text, std::size_t width, char pad)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), pad);
    return text;
}

std::string padded(int value, std::size_t width)
{
    return leftPadded(std::to_string(value), width, '0');
}

char flag(bool on)
{
    return on ? '1' : '0';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Positions are 1-based, as the board's texts are described.
bool digitsAt(std::string_view text, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i <= to; ++i) {
        if (!isDigit(text[i - 1]))
            return false;
    }
    return true;
}

int numberAt(std::string_view text, std::size_t from, std::size_t to)
{
    int value = 0;
    for (std::size_t i = from; i <= to; ++i)
        value = value * 10 + (text[i - 1] - '0');
    return value;
}

bool flagAt(std::string_view text, std::size_t position)
{
    return text[position - 1] == '1';
}

bool flagKnownAt(std::string_view text, std::size_t position)
{
    return text[position - 1] == '0' || text[position - 1] == '1';
}

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<Beacon> decodeBeacon(const std::string &settingsPiece, bool &enabledKnown)
{
    const std::vector<std::string> pieces = dividirTexto(settingsPiece, kBeaconTag);
    if (pieces.size() < 2)
        return std::nullopt;
    const std::string &piece = pieces[1];
    if (piece.size() < kBeaconLength || !digitsAt(piece, 8, 8))
        return std::nullopt;
    Beacon beacon;
    beacon.enabled = flagAt(piece, 1);
    enabledKnown = flagKnownAt(piece, 1);
    beacon.callsign = std::string(trimmed(std::string_view(piece).substr(1, 6)));
    beacon.interval = numberAt(piece, 8, 8);
    return beacon;
}

} // namespace

std::optional<std::string> encodeSettings(const Settings &settings)
{
    if (settingsProblem(settings))
        return std::nullopt;
    std::string text;
    text += padded(settings.sensitivity, 2);
    text += padded(settings.releaseMs, 4);
    text += padded(settings.antiLoopMs, 3);
    text += flag(settings.rogerBeep);
    text += std::to_string(settings.rogerTone);
    text += flag(settings.fullWave);
    text += flag(settings.debug);
    return text;
}

std::optional<std::string> encodeBeacon(const Beacon &beacon)
{
    if (beaconProblem(beacon))
        return std::nullopt;
    std::string text;
    text += flag(beacon.enabled);
    text += leftPadded(beacon.callsign, 6, ' ');
    text += std::to_string(beacon.interval);
    return text;
}

std::optional<Announcement> decodeAnnouncement(std::string_view received)
{
    const std::vector<std::string> pieces = dividirTexto(received, kSeparator);
    if (pieces.size() < 2)
        return std::nullopt;
    const std::string &piece = pieces[1];
    if (piece.size() < kSettingsLength || !digitsAt(piece, 1, 9) || !digitsAt(piece, 11, 11))
        return std::nullopt;

    Announcement announcement;
    Settings &settings = announcement.settings;
    settings.sensitivity = numberAt(piece, 1, 2);
    settings.releaseMs = numberAt(piece, 3, 6);
    settings.antiLoopMs = numberAt(piece, 7, 9);
    settings.rogerBeep = flagAt(piece, 10);
    settings.rogerTone = numberAt(piece, 11, 11);
    settings.fullWave = flagAt(piece, 12);
    settings.debug = flagAt(piece, 13);
    UnknownFlags &unknown = announcement.unknownFlags;
    unknown.rogerBeep = !flagKnownAt(piece, 10);
    unknown.fullWave = !flagKnownAt(piece, 12);
    unknown.debug = !flagKnownAt(piece, 13);
    bool beaconKnown = true;
    announcement.beacon = decodeBeacon(piece, beaconKnown);
    unknown.beacon = announcement.beacon && !beaconKnown;
    return announcement;
}

bool hasAnnouncement(std::string_view received)
{
    return splitsInTwo(received, kSeparator);
}

bool isCompleteAnnouncement(std::string_view received)
{
    const auto announcement = decodeAnnouncement(received);
    return announcement && announcement->beacon;
}

bool isAcknowledgement(std::string_view reply)
{
    return splitsInTwo(reply, kAckMarker);
}

std::string asciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string printableAscii(std::string_view text)
{
    std::string kept;
    for (const char c : text) {
        if (c >= 0x20 && c <= 0x7E)
            kept += c;
    }
    return kept;
}

LineEnds::Byte LineEnds::next(char c)
{
    const bool secondHalf = m_afterCarriageReturn && c == '\n';
    m_afterCarriageReturn = c == '\r';
    if (secondHalf)
        return Byte::SecondHalf;
    return c == '\r' || c == '\n' ? Byte::LineEnd : Byte::Text;
}

std::string LineEnds::normalised(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        switch (next(c)) {
        case Byte::Text:
            text += c;
            break;
        case Byte::LineEnd:
            text += '\n';
            break;
        case Byte::SecondHalf:
            break;
        }
    }
    return text;
}

} // namespace protocol
