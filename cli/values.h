#pragma once

#include "protocol/settingstext.h"
#include "protocol/values.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <variant>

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

// What the value means, with its unit and what it may be: "VOX release time in ms, 100 to 2000".
QString describe(const Field &field);

// Why a value cannot be used, or nothing; a usable value is normalised in place (a callsign
// is kept upper case).
QString checkValue(const Field &field, QJsonValue &value);

// A profile file: one JSON object, any subset of the fields, "format": 1 optional, null for a
// value left as the board has it. Returns the values, or what is wrong with them.
std::variant<Values, QString> parseProfile(const QByteArray &json);

// An option's text as the value it stands for (on / off, full / half, numbers), or what is wrong.
std::variant<QJsonValue, QString> parseOptionValue(const Field &field, const QString &text);

// What the window would show after applying the announcement: numbers limited to the
// controls' ranges, a callsign of printable ASCII in upper case; all fields are present.
Values valuesFromAnnouncement(const protocol::Announcement &announcement);

// All fields known: the texts the board takes.
protocol::Settings settingsFrom(const Values &values);
protocol::Beacon beaconFrom(const Values &values);

// The fields whose values differ between the two (a field missing from either counts as unknown).
QList<Field> differingFields(const Values &before, const Values &after);

// For a person: on / off, "callsign" in quotes, unknown.
QString shown(const QJsonValue &value);
// One line per field, "key value", in the fields' order.
QString plainText(const Values &values);
// The profile form of complete values, with "format": 1.
QByteArray profileJson(const Values &values);

} // namespace cli
