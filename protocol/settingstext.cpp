/*
 * Turns named values into the fixed-width text pieces the board takes, and turns the text the
 * board announces back into raw field values. Both directions walk kFields and find each field by
 * its position and width, so one table fixes the layout. Encoding checks the values of a piece
 * before it writes any of them; decoding checks length and required digits before it cuts a field
 * out. LineEnds stands apart: its one flag carries a CR from one chunk of a stream to the next.
 */
#include "protocol/settingstext.h"

#include "protocol/split.h"
#include "protocol/values.h"

#include <algorithm>
#include <vector>

namespace protocol {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    // The cast matters where char is signed: without it a byte from 0x80 up would be negative and
    // count as a blank.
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

bool allDigits(std::string_view text)
{
    for (const char c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

int number(std::string_view digits)
{
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// field.at counts from 1, hence the - 1. The length test in readable must have passed, since
// substr throws when the start lies past the end.
std::string_view placeOf(const Field &field, std::string_view piece)
{
    return piece.substr(field.at - 1, field.width);
}

// A piece as it came: long enough for its fields, with digits where they must stand.
bool readable(Piece piece, std::string_view text)
{
    // Length comes first, because placeOf below relies on it. Extra bytes are accepted, so a
    // settings piece may carry the beacon behind it.
    if (text.size() < pieceLength(piece))
        return false;
    for (const Field &field : kFields) {
        if (field.piece == piece && field.digitsOnly && !allDigits(placeOf(field, text)))
            return false;
    }
    return true;
}

Announced announced(const Field &field, std::string_view place)
{
    Announced value;
    value.present = true;
    if (field.kind == Kind::Text) {
        value.known = true;
        value.text = std::string(trimmed(place));
        return value;
    }
    value.known = allDigits(place);
    if (value.known)
        value.number = number(place);
    // Only 0 and 1 mean anything for a flag, so a 7 is not known and its number goes back to 0
    // below.
    if (field.kind == Kind::Flag && value.number > 1)
        value.known = false;
    if (!value.known)
        value.number = 0;
    return value;
}

void take(Announcement &announcement, Piece piece, std::string_view text)
{
    if (!readable(piece, text))
        return;
    announcement.pieces[static_cast<std::size_t>(piece)] = true;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i].piece == piece)
            announcement.fields[i] = announced(kFields[i], placeOf(kFields[i], text));
    }
}

// Why the board cannot take the value in this field's place, or nothing.
std::optional<std::string> wireProblem(const Field &field, const ProfileValue &value)
{
    if (value.type == ProfileValue::Type::Null)
        return "the board's value is unknown here";
    if (field.kind == Kind::Text) {
        if (value.type != ProfileValue::Type::String)
            return value.json + " is not a text (" + allowedText(field) + ")";
        if (printableAscii(value.text).size() != value.text.size())
            return "holds a character outside printable ASCII (" + allowedText(field) + ")";
        if (value.text.size() > field.width)
            return textValue(value.text).json + " is too long (" + allowedText(field) + ")";
        return std::nullopt;
    }
    // checkValue normalises in place, so it gets a copy and the caller's value stays as it was.
    ProfileValue checked = value;
    return checkValue(field, checked);
}

// Fills the field's width by padding on the left: in six places AB1CD becomes " AB1CD", in two
// places 5 becomes "05". The value must have passed pieceProblem, because the result of wireNumber
// is used without a test.
std::string wireText(const Field &field, const ProfileValue &value)
{
    if (field.kind == Kind::Text)
        return std::string(field.width - value.text.size(), ' ') + value.text;
    const std::string digits = std::to_string(*wireNumber(field, value));
    return std::string(field.width - std::min(field.width, digits.size()), '0') + digits;
}

} // namespace

std::optional<std::string> pieceProblem(Piece piece, const NamedValues &values)
{
    for (const Field &field : kFields) {
        if (field.piece != piece)
            continue;
        const ProfileValue &value = valueOf(values, field.id);
        if (auto why = wireProblem(field, value))
            return std::string(field.key) + ": " + *why;
        if (field.kind != Kind::Text && std::to_string(*wireNumber(field, value)).size() > field.width)
            return std::string(field.key) + ": does not fit its " + std::to_string(field.width) + " places";
    }
    return std::nullopt;
}

std::optional<std::string> encodePiece(Piece piece, const NamedValues &values)
{
    if (pieceProblem(piece, values))
        return std::nullopt;
    // Starts as blanks at full length; each replacement is as long as what it replaces, so later
    // positions stay right.
    std::string text(pieceLength(piece), ' ');
    for (const Field &field : kFields) {
        if (field.piece == piece)
            text.replace(field.at - 1, field.width, wireText(field, valueOf(values, field.id)));
    }
    return text;
}

std::optional<Announcement> decodeAnnouncement(std::string_view received)
{
    const std::vector<std::string> pieces = dividirTexto(received, kSeparator);
    if (pieces.size() < 2 || !readable(Piece::Settings, pieces[1]))
        return std::nullopt;
    Announcement announcement;
    take(announcement, Piece::Settings, pieces[1]);
    // The settings are read by fixed places from the start of pieces[1], so the beacon behind its
    // tag can stay in that text and is looked for there.
    const std::vector<std::string> beacon = dividirTexto(pieces[1], kBeaconTag);
    if (beacon.size() >= 2)
        take(announcement, Piece::Beacon, beacon[1]);
    return announcement;
}

bool hasAnnouncement(std::string_view received)
{
    return splitsInTwo(received, kSeparator);
}

bool isCompleteAnnouncement(std::string_view received)
{
    const auto announcement = decodeAnnouncement(received);
    if (!announcement)
        return false;
    for (const bool came : announcement->pieces) {
        if (!came)
            return false;
    }
    return true;
}

// The marker needs a byte after it: "CONFOK" acknowledges, "CONFO" does not.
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
    // Worked out before the current byte overwrites the flag. CR LF gives LineEnd then SecondHalf;
    // LF CR gives LineEnd twice.
    const bool secondHalf = m_afterCarriageReturn && c == '\n';
    m_afterCarriageReturn = c == '\r';
    if (secondHalf)
        return Byte::SecondHalf;
    return c == '\r' || c == '\n' ? Byte::LineEnd : Byte::Text;
}

// The flag outlives the call: "a" CR in one chunk and LF "b" in the next give "a" LF and then "b",
// with no empty line between.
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
