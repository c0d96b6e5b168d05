/*
 * Looks up rows and values of the field table and converts between a value as people name it and
 * the number that travels. The table's order ties it together: a FieldId is the index both of its
 * row in kFields and of its value in NamedValues. wireNumber and fromWire mirror each other for
 * the kinds that travel as numbers; a Text has no such form and yields nothing known either way.
 */
#include "protocol/fields.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace protocol {

const Field &field(FieldId id)
{
    // FieldId::Count is one past the last row and must not be passed.
    return kFields[static_cast<std::size_t>(id)];
}

const Field *fieldByKey(std::string_view key)
{
    for (const Field &field : kFields) {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

std::size_t pieceLength(Piece piece)
{
    std::size_t length = 0;
    for (const Field &field : kFields) {
        // Taking the largest end makes the order of rows irrelevant. In the beacon piece, the
        // interval at 8 with width 1 gives 8 - 1 + 1 = 8.
        if (field.piece == piece)
            length = std::max(length, field.at - 1 + field.width);
    }
    return length;
}

ProfileValue &valueOf(NamedValues &values, FieldId id)
{
    return values[static_cast<std::size_t>(id)];
}

const ProfileValue &valueOf(const NamedValues &values, FieldId id)
{
    return values[static_cast<std::size_t>(id)];
}

ProfileValue numberValue(int number)
{
    ProfileValue named;
    named.type = ProfileValue::Type::Number;
    named.number = number;
    named.json = std::to_string(number);
    return named;
}

ProfileValue flagValue(bool on)
{
    ProfileValue named;
    named.type = ProfileValue::Type::Bool;
    named.flag = on;
    named.json = on ? "true" : "false";
    return named;
}

std::string jsonString(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed, and then a UTF-8 byte would be negative and pass for a control byte
        // below.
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

ProfileValue textValue(std::string text)
{
    ProfileValue named;
    named.type = ProfileValue::Type::String;
    // Must come before the move below, which leaves text unspecified.
    named.json = jsonString(text);
    named.text = std::move(text);
    return named;
}

ProfileValue unknownValue()
{
    ProfileValue named;
    named.json = "null";
    return named;
}

std::optional<int> wholeNumber(const ProfileValue &value)
{
    // NaN fails the comparison with its own floor and infinity the limit; 1e9 fits an int, so the
    // cast below cannot overflow.
    if (value.type != ProfileValue::Type::Number || value.number != std::floor(value.number)
        || std::abs(value.number) > 1e9)
        return std::nullopt;
    return static_cast<int>(value.number);
}

namespace {

template<typename List, typename Item>
std::optional<int> indexIn(const List &list, const Item &item)
{
    const auto at = std::find(list.begin(), list.end(), item);
    if (at == list.end())
        return std::nullopt;
    return static_cast<int>(at - list.begin());
}

} // namespace

// The kind decides which type is accepted, but range and step are not applied here: a Tone of 10
// gives 9, and one of 0 gives -1. Of the beacon intervals, 30 gives index 2.
std::optional<int> wireNumber(const Field &field, const ProfileValue &value)
{
    switch (field.kind) {
    case Kind::Number:
        return wholeNumber(value);
    case Kind::Tone:
        if (const auto named = wholeNumber(value))
            return *named - 1;
        return std::nullopt;
    case Kind::Flag:
        if (value.type != ProfileValue::Type::Bool)
            return std::nullopt;
        return value.flag ? 1 : 0;
    case Kind::Choice:
        if (!field.names.empty())
            return value.type == ProfileValue::Type::String ? indexIn(field.names, value.text) : std::nullopt;
        if (const auto named = wholeNumber(value))
            return indexIn(field.numbers, *named);
        return std::nullopt;
    case Kind::Text:
        break;
    }
    return std::nullopt;
}

// A Number comes back as it is, in range or not. For a Tone, 9 becomes 10 and 10 is unknown;
// interval index 4 is 80 minutes and 5 is unknown.
ProfileValue fromWire(const Field &field, int number)
{
    switch (field.kind) {
    case Kind::Number:
        return numberValue(number);
    case Kind::Tone:
        if (number + 1 < field.range.min || number + 1 > field.range.max)
            return unknownValue();
        return numberValue(number + 1);
    case Kind::Flag:
        if (number != 0 && number != 1)
            return unknownValue();
        return flagValue(number == 1);
    case Kind::Choice: {
        const std::size_t size = field.names.empty() ? field.numbers.size() : field.names.size();
        if (number < 0 || static_cast<std::size_t>(number) >= size)
            return unknownValue();
        const auto at = static_cast<std::size_t>(number);
        return field.names.empty() ? numberValue(field.numbers[at]) : textValue(std::string(field.names[at]));
    }
    case Kind::Text:
        break;
    }
    return unknownValue();
}

} // namespace protocol
