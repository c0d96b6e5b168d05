#pragma once

#include "cli/result.h"
#include "protocol/settingstext.h"
#include "protocol/values.h"

#include <QJsonObject>
#include <QList>
#include <QString>


namespace cli {

// The board's values as a profile holds them: a JSON object keyed by field. A key that is
// missing was not given; a key holding null is a value the board announced but that has no
// name here (an interval index beyond the list) or that the board did not announce at all.
using Values = QJsonObject;

struct Field
{
    QString key; // in a profile: release_ms
    QString option; // on the command line: --release-ms
    QString valueName;
    QString allowed; // what would work, for the help and for every error
    const protocol::Field *rule;
};

// In the order a person reads them.
const QList<Field> &fields();
const Field &fieldOf(protocol::FieldId id);

// What the value means, with its unit and what it may be: "VOX release time in ms, 100 to 2000".
QString describe(const Field &field);

// A usable value as the board keeps it (a callsign upper case), or why it cannot be used (kBadInput).
Result<QJsonValue> checkValue(const Field &field, const QJsonValue &value);

// A profile file: one JSON object, any subset of the fields, "format": 1 optional, null for a
// value left as the board has it. Returns the values, or what is wrong with them (kBadInput).
Result<Values> parseProfile(const QByteArray &json);

// An option's text as the value it stands for (on / off, full / half, numbers), or what is wrong.
Result<QJsonValue> parseOptionValue(const Field &field, const QString &text);

// What the window would show after applying the announcement as read: numbers limited to the
// controls' ranges, a callsign of printable ASCII in upper case; all fields are present.
Values valuesFromReading(const protocol::Reading &reading);

// The same values in the board rules' form, and back.
protocol::NamedValues namedValues(const Values &values);
Values valuesFrom(const protocol::NamedValues &named);

// The texts a write sends, or why they cannot be built (kBadInput): a value not known, or one the
// board cannot take.
struct WriteTexts
{
    QByteArray settings;
    QByteArray beacon;
};
Result<WriteTexts> writeTexts(const Values &values);

// For a person: on / off, a choice's name bare, a text in quotes, unknown.
QString shown(const Field &field, const QJsonValue &value);
// One line per field, "key value", in the fields' order.
QString plainText(const Values &values);
// The profile form of complete values, with "format": 1.
QByteArray profileJson(const Values &values);

} // namespace cli
