/*
 * Decides which values a field accepts, and converts between what people write, what the board
 * announces and the values held by name. checkValue is the centre: entries of a profile pass
 * through it, and it normalises a value only once it has accepted it. readAnnouncement goes the
 * other way and limits or drops what was announced instead of refusing it. The limits come from
 * the entries of kFields, and the hints in the error messages are built from the same entries, so
 * the two stay in step.
 */
#include "protocol/values.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace protocol {

namespace {

std::string_view withoutEndBlanks(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

std::string problem(const ProfileValue &value, std::string_view what)
{
    return value.json + ' ' + std::string(what);
}

std::string keyList()
{
    std::string keys;
    for (const Field &field : kFields) {
        if (!keys.empty())
            keys += ", ";
        keys += field.key;
    }
    return keys;
}

// "a, b or c", each name as given.
std::string listed(const std::vector<std::string> &names, std::string_view last)
{
    // The argument last joins the final two names: with " or ", three names give "a, b or c". A
    // single name gets no joiner.
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? std::string() : std::string(i + 1 == names.size() ? last : ", ")) + names[i];
    return text;
}

std::vector<std::string> choices(const Field &field, bool quoted)
{
    std::vector<std::string> names;
    for (const std::string_view name : field.names)
        names.push_back(quoted ? "\"" + std::string(name) + "\"" : std::string(name));
    for (const int number : field.numbers)
        names.push_back(std::to_string(number));
    return names;
}

} // namespace

std::string allowedText(const Field &field)
{
    switch (field.kind) {
    case Kind::Number:
    case Kind::Tone: {
        std::string text = std::to_string(field.range.min) + " to " + std::to_string(field.range.max);
        if (field.step != 1)
            text += " in steps of " + std::to_string(field.step);
        return text;
    }
    case Kind::Flag:
        return "on or off";
    case Kind::Choice:
        return listed(choices(field, false), field.names.empty() ? ", " : " or ");
    case Kind::Text:
        return "0 to " + std::to_string(field.width) + " printable ASCII characters";
    }
    return {};
}

std::string boardText(const Field &field, std::string_view text)
{
    // Dropping a character in the middle, or cutting at the width, can leave a blank at an end.
    const std::string kept = asciiUpper(printableAscii(text));
    // The cut comes after the first trim, so blanks in front use up no places: with six places
    // "abcde fg" is cut to "ABCDE " and ends as "ABCDE". The views point into kept, which must
    // outlive them.
    const std::string_view first = withoutEndBlanks(kept).substr(0, field.width);
    return std::string(withoutEndBlanks(first));
}

// Each case assigns to the value only after its last test, so a refused value can still be quoted
// in the message as it was given.
std::optional<std::string> checkValue(const Field &field, ProfileValue &value)
{
    // Built only for a message: encoding checks every value it sends.
    const auto allowed = [&field] { return allowedText(field); };
    switch (field.kind) {
    case Kind::Number:
    case Kind::Tone: {
        const auto number = wholeNumber(value);
        if (!number)
            return problem(value, "is not a whole number (" + allowed() + ")");
        // Steps count from the minimum, not from zero: a range from 1 in steps of 5 takes 1, 6 and
        // 11 but not 5.
        if (*number < field.range.min || *number > field.range.max || (*number - field.range.min) % field.step != 0)
            return problem(value, "is out of range (" + allowed() + ")");
        value.number = *number;
        return std::nullopt;
    }
    case Kind::Flag:
        if (value.type != ProfileValue::Type::Bool)
            return problem(value, "is not true or false");
        return std::nullopt;
    case Kind::Choice:
        if (!wireNumber(field, value)) {
            if (!field.names.empty())
                return problem(value, "is not " + listed(choices(field, true), " or "));
            return problem(value, "is not a value the board has (" + allowed() + (field.unit.empty() ? "" : " ")
                                      + std::string(field.unit) + ")");
        }
        // Only a choice from a list of numbers is stored as a whole number; a named choice is left
        // as it came.
        if (field.names.empty())
            value.number = *wholeNumber(value);
        return std::nullopt;
    case Kind::Text:
        if (value.type != ProfileValue::Type::String)
            return problem(value, "is not a text (" + allowed() + ")");
        if (printableAscii(value.text).size() != value.text.size())
            return problem(value, "holds a character outside printable ASCII (" + allowed() + ")");
        // Blanks at the ends do not count towards the length, since boardText drops them: "  AB1CD
        // " fits six places.
        if (withoutEndBlanks(value.text).size() > field.width)
            return problem(value, "is too long (" + allowed() + ")");
        value = textValue(boardText(field, value.text));
        return std::nullopt;
    }
    return std::nullopt;
}

ProfileEntry checkProfileEntry(std::string_view key, ProfileValue &value)
{
    // The format and comment keys are not board settings, so they are dealt with before the lookup
    // among the fields.
    if (key == kFormatKey) {
        if (value.type != ProfileValue::Type::Number || value.number != kFormatVersion)
            return {"format: " + value.json + " is not a format this program reads (1)", nullptr};
        return {};
    }
    if (key == kCommentKey) {
        if (value.type != ProfileValue::Type::String)
            return {"comment: " + value.json + " is not a text", nullptr};
        return {};
    }
    const Field *found = fieldByKey(key);
    if (!found)
        return {std::string(key) + ": unknown key (known: " + keyList() + ")", nullptr};
    if (value.type == ProfileValue::Type::Null)
        return {};
    if (auto why = checkValue(*found, value))
        return {std::string(found->key) + ": " + *why, nullptr};
    return {std::nullopt, found};
}

Reading readAnnouncement(const Announcement &announcement)
{
    Reading reading;
    // Every value starts as unknown, so a field skipped below needs no step of its own to stay
    // null.
    reading.values.fill(unknownValue());
    for (const Field &field : kFields) {
        const Announced &announced = announcement[field.id];
        ProfileValue &value = valueOf(reading.values, field.id);
        if (!announced.present || !announced.known)
            continue;
        switch (field.kind) {
        case Kind::Number: {
            // With a range of 5 to 25, an announced 30 is shown as 25 and noted with both numbers;
            // a 12 passes without a note.
            const int shown = std::clamp(announced.number, field.range.min, field.range.max);
            if (shown != announced.number)
                reading.limited.push_back({field.id, announced.number, shown});
            value = numberValue(shown);
            break;
        }
        case Kind::Tone:
        case Kind::Flag:
        case Kind::Choice:
            value = fromWire(field, announced.number);
            // A null from fromWire means the index has no value in the field's list. Flags are
            // left out of the note: decoding already marks a flag other than 0 or 1 as not known,
            // and those were skipped above.
            if (value.type == ProfileValue::Type::Null && field.kind != Kind::Flag)
                reading.unlisted.push_back({field.id, announced.number});
            break;
        case Kind::Text:
            value = textValue(boardText(field, announced.text));
            break;
        }
    }
    return reading;
}

NamedValues defaultValues()
{
    NamedValues values;
    for (const Field &field : kFields) {
        // A tone's default is kept as people see it and goes in unchanged; the default of a flag
        // or a choice is a wire number, so it goes through fromWire.
        valueOf(values, field.id) = field.kind == Kind::Text ? textValue(std::string(field.defaultText))
                                    : field.kind == Kind::Number ? numberValue(field.defaultValue)
                                    : field.kind == Kind::Tone ? numberValue(field.defaultValue)
                                                               : fromWire(field, field.defaultValue);
    }
    return values;
}

std::vector<FieldId> unknownFields(const NamedValues &values)
{
    std::vector<FieldId> unknownOnes;
    for (const Field &rule : kFields) {
        const ProfileValue &value = valueOf(values, rule.id);
        // A value of type Other counts as not known too, just like a null.
        if (value.type == ProfileValue::Type::Null || value.type == ProfileValue::Type::Other)
            unknownOnes.push_back(rule.id);
    }
    return unknownOnes;
}

} // namespace protocol
