/*
 * Converts the board's settings between the forms they take: JSON profiles, option texts, the
 * board's announcement, the texts a write sends and lines for a person. Values is the common form
 * here, while the protocol's rules work on ProfileValue and NamedValues; profileValue() and
 * jsonValue() lead from one side to the other. Input from a profile or an option is converted,
 * checked by the protocol, and converted back from the checked copy. The table from fields() ties
 * each key to its protocol rule and sets the order of the plain output.
 */
#include "cli/values.h"

#include "cli/roipvoxctl.h"

#include "protocol/board.h"
#include "protocol/values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace cli {

namespace {

const QString kFormat = QString::fromLatin1(protocol::kFormatKey);

// The length is passed along because a string_view need not end with a zero byte.
QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The value as it would stand in a profile, for naming it in an error.
QString jsonText(const QJsonValue &value)
{
    // A document holds an array or an object, not a bare value, so the value is wrapped and the
    // brackets are cut off again: ["abc"] gives "abc" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The JSON text is filled in for every type, so that an error can quote the value even where it is
// an array or an object.
protocol::ProfileValue profileValue(const QJsonValue &value)
{
    using Type = protocol::ProfileValue::Type;
    protocol::ProfileValue converted;
    converted.json = jsonText(value).toStdString();
    switch (value.type()) {
    case QJsonValue::Null:
    // A key missing from an object reads as Undefined. Treating it as Null is how namedValues()
    // marks a field without a value.
    case QJsonValue::Undefined:
        converted.type = Type::Null;
        break;
    case QJsonValue::Bool:
        converted.type = Type::Bool;
        converted.flag = value.toBool();
        break;
    case QJsonValue::Double:
        converted.type = Type::Number;
        converted.number = value.toDouble();
        break;
    case QJsonValue::String:
        converted.type = Type::String;
        converted.text = value.toString().toStdString();
        break;
    case QJsonValue::Array:
    case QJsonValue::Object:
        converted.type = Type::Other;
        break;
    }
    return converted;
}

// The way back from profileValue(). Numbers return as ints, so 5.0 becomes 5; Null and Other both
// return as JSON null.
QJsonValue jsonValue(const protocol::ProfileValue &value)
{
    using Type = protocol::ProfileValue::Type;
    switch (value.type) {
    case Type::Bool:
        return value.flag;
    case Type::Number:
        return static_cast<int>(value.number);
    case Type::String:
        return text(value.text);
    case Type::Null:
    case Type::Other:
        break;
    }
    return QJsonValue();
}

// "sensitivity          5" on its first line, as plainText() writes it.
bool looksLikePlainRead(const QByteArray &text)
{
    const QByteArray first = text.left(text.indexOf('\n')).trimmed();
    for (const protocol::Field &field : protocol::kFields) {
        const QByteArray key(field.key.data(), qsizetype(field.key.size()));
        // The space after the key keeps a longer word that merely begins with it from matching.
        if (first.startsWith(key + ' '))
            return true;
    }
    return false;
}

Failure badInput(const QString &problem)
{
    return {kBadInput, problem};
}

// Compares addresses, not contents: rule must point into protocol::kFields itself, as a copy of an
// entry would give nullptr.
const Field *fieldFor(const protocol::Field *rule)
{
    for (const Field &field : fields()) {
        if (field.rule == rule)
            return &field;
    }
    return nullptr;
}

} // namespace

// Built once, at the first call. Each entry points to its rule in protocol::kFields, which
// fieldFor() relies on.
const QList<Field> &fields()
{
    static const QList<Field> all = [] {
        QList<Field> made;
        for (const protocol::Field &rule : protocol::kFields)
            made << Field{text(rule.key), text(rule.option), text(rule.valueName),
                          QString::fromStdString(protocol::allowedText(rule)), &rule};
        return made;
    }();
    return all;
}

// The id is used directly as an index, with no test of its range, so the two orders must stay the
// same.
const Field &fieldOf(protocol::FieldId id)
{
    // fields() follows protocol::kFields, whose order is FieldId's.
    return fields()[qsizetype(id)];
}

QString describe(const Field &field)
{
    return text(field.rule->about) + QStringLiteral(", ") + field.allowed;
}

// The protocol's check gets a copy it may change, such as a callsign put in upper case. The result
// is therefore made from that copy, not from the value passed in.
Result<QJsonValue> checkValue(const Field &field, const QJsonValue &value)
{
    protocol::ProfileValue checked = profileValue(value);
    if (const auto problem = protocol::checkValue(*field.rule, checked))
        return badInput(QString::fromStdString(*problem));
    return jsonValue(checked);
}

// Stops at the first problem and then returns no values, so a profile is taken whole or not at
// all.
Result<Values> parseProfile(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        // Asked only after the JSON failed to parse, to give a likely mix-up a more helpful
        // message than a syntax error.
        if (looksLikePlainRead(json))
            return badInput(QStringLiteral("this is the plain output of 'roipvoxctl read'; a profile is what "
                                           "'roipvoxctl read --json' prints"));
        const QByteArray before = json.left(error.offset);
        const qsizetype line = before.count('\n') + 1;
        const qsizetype column = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1;
        return badInput(QStringLiteral("not valid JSON at line %1, column %2: %3")
                            .arg(line).arg(column).arg(error.errorString()));
    }
    if (!document.isObject())
        return badInput(text(protocol::kProfileNotAnObject));
    const QJsonObject object = document.object();
    Values values;
    for (auto it = object.begin(); it != object.end(); ++it) {
        protocol::ProfileValue value = profileValue(it.value());
        const protocol::ProfileEntry entry = protocol::checkProfileEntry(it.key().toStdString(), value);
        if (entry.problem)
            return badInput(QString::fromStdString(*entry.problem));
        // An accepted entry may name no field; it then adds nothing to the values.
        if (entry.field)
            values.insert(fieldFor(entry.field)->key, jsonValue(value));
    }
    return values;
}

// Only picks the JSON type that suits the field's kind; whether the value is allowed is left to
// checkValue(), so options and profiles obey the same rules.
Result<QJsonValue> parseOptionValue(const Field &field, const QString &text)
{
    QJsonValue value;
    switch (field.rule->kind) {
    case protocol::Kind::Flag:
        // Compared exactly: "ON" or "1" is refused.
        if (text != QLatin1String("on") && text != QLatin1String("off"))
            return badInput(QStringLiteral("\"%1\" is not on or off").arg(text));
        value = text == QLatin1String("on");
        break;
    case protocol::Kind::Number:
    case protocol::Kind::Tone:
    case protocol::Kind::Choice: {
        // A choice named by text keeps "1" a text, which it then is not.
        bool ok = false;
        // "300" becomes the number 300, while "300ms" stays a text, which checkValue() then judges
        // and can quote as it was typed.
        const int number = text.toInt(&ok);
        value = ok && field.rule->names.empty() ? QJsonValue(number) : QJsonValue(text);
        break;
    }
    case protocol::Kind::Text:
        value = text;
        break;
    }
    return checkValue(field, value);
}

Values valuesFromReading(const protocol::Reading &reading)
{
    return valuesFrom(reading.values);
}

// No value is checked here. A field missing from values comes out as Null, which writeTexts()
// reports as unknown.
protocol::NamedValues namedValues(const Values &values)
{
    protocol::NamedValues named;
    for (const Field &field : fields())
        protocol::valueOf(named, field.rule->id) = profileValue(values.value(field.key));
    return named;
}

// Each field gets a key, with null where the value is not known, so the result is complete even if
// the board announced less.
Values valuesFrom(const protocol::NamedValues &named)
{
    Values values;
    for (const Field &field : fields())
        values.insert(field.key, jsonValue(protocol::valueOf(named, field.rule->id)));
    return values;
}

// The checks run before the encoding, and the first problem found is the one reported.
Result<WriteTexts> writeTexts(const Values &values)
{
    const protocol::NamedValues named = namedValues(values);
    const std::vector<protocol::FieldId> unknown = protocol::unknownFields(named);
    if (!unknown.empty())
        return badInput(QStringLiteral("%1: the board's value is unknown here").arg(text(protocol::field(unknown.front()).key)));
    for (const protocol::Piece piece : protocol::kPieces) {
        if (const auto problem = protocol::pieceProblem(piece, named))
            return badInput(QString::fromStdString(*problem));
    }
    // The results are dereferenced without a test of their own; that rests on the unknown fields
    // and the pieces' problems having been ruled out above.
    const auto settingsText = protocol::encodePiece(protocol::Piece::Settings, named);
    const auto beaconText = protocol::encodePiece(protocol::Piece::Beacon, named);
    return WriteTexts{QByteArray::fromStdString(*settingsText), QByteArray::fromStdString(*beaconText)};
}

QString shown(const Field &field, const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    // A text goes through jsonText(), so its quotes show where it begins and ends, even when it is
    // empty or has spaces at its edges.
    if (value.isString())
        return field.rule->kind == protocol::Kind::Choice ? value.toString() : jsonText(value);
    if (value.isDouble())
        return QString::number(value.toInt());
    return QStringLiteral("unknown");
}

QString plainText(const Values &values)
{
    QString text;
    // Keys are padded to 21 characters: "sensitivity" has 11, so 10 spaces follow.
    // looksLikePlainRead() needs at least one space there, so a key has to stay shorter than 21.
    for (const Field &field : fields())
        text += field.key.leftJustified(21) + shown(field, values.value(field.key)) + QLatin1Char('\n');
    return text;
}

QByteArray profileJson(const Values &values)
{
    // Works on a copy, so the caller's values do not gain the format key. QJsonObject sorts its
    // keys, so a profile is in alphabetical order, not in that of fields().
    QJsonObject object = values;
    object.insert(kFormat, protocol::kFormatVersion);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace cli
