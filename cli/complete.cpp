#include "cli/commands.h"
#include "cli/values.h"

#include <algorithm>

namespace cli {

namespace {

// A longer list fills the terminal and helps nobody choose; --help names the range instead.
constexpr int kMostOffered = 12;

QStringList offered(const protocol::Field &rule)
{
    QStringList words;
    switch (rule.kind) {
    case protocol::Kind::Flag:
        words << QStringLiteral("on") << QStringLiteral("off");
        break;
    case protocol::Kind::Choice:
        for (const std::string_view name : rule.names)
            words << QString::fromUtf8(name.data(), qsizetype(name.size()));
        for (const int number : rule.numbers)
            words << QString::number(number);
        break;
    case protocol::Kind::Number:
    case protocol::Kind::Tone:
        if ((rule.range.max - rule.range.min) / rule.step + 1 > kMostOffered)
            break;
        for (int number = rule.range.min; number <= rule.range.max; number += rule.step)
            words << QString::number(number);
        break;
    case protocol::Kind::Text:
        break;
    }
    return words;
}

} // namespace

// For the shell's completion, which asks at each Tab: quick, so it opens no port and lists none.
//   __complete options         the options that set a value, one a line
//   __complete values OPTION   the words OPTION takes, one a line; none for a free number or text
// Anything else says nothing and fails, so that the shell offers its own words instead.
int runComplete(Context &context, const QStringList &arguments)
{
    QStringList lines;
    if (arguments.size() == 2 && arguments[1] == QLatin1String("options")) {
        for (const Field &field : fields())
            lines << QStringLiteral("--") + field.option;
    } else if (arguments.size() == 3 && arguments[1] == QLatin1String("values")) {
        const auto known = std::find_if(fields().begin(), fields().end(), [&](const Field &field) {
            return QStringLiteral("--") + field.option == arguments[2];
        });
        if (known == fields().end())
            return kBadInput;
        lines = offered(*known->rule);
    } else {
        return kBadInput;
    }
    if (!context.out)
        return kBoardFailed;
    const QByteArray text = lines.isEmpty() ? QByteArray() : (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    return context.out->write(text) == text.size() ? kDone : kBoardFailed;
}

} // namespace cli
