// The board's settings written out where a program cannot build them from the table of fields:
// the manual, the Ansible modules, the README. Each copy is held to the table, so a setting added,
// renamed or given another range fails here instead of misleading a user.
#include "protocol/fields.h"
#include "protocol/values.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QString sourceFile(const QString &path)
{
    QFile file(QStringLiteral(SOURCE) + u'/' + path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

QStringList tableKeys()
{
    QStringList keys;
    for (const protocol::Field &field : protocol::kFields)
        keys << text(field.key);
    return keys;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList namesOf(const protocol::Field &field)
{
    QStringList names;
    for (const std::string_view name : field.names)
        names << text(name);
    return names;
}

bool namedChoice(const protocol::Field &field)
{
    return field.kind == protocol::Kind::Choice && !field.names.empty();
}

// The numbers a text about the field quotes: a range's ends (and its step), a choice's numbers, a
// text's most characters. A flag and a choice named by text quote none.
QList<int> figures(const protocol::Field &field)
{
    switch (field.kind) {
    case protocol::Kind::Number:
    case protocol::Kind::Tone:
        if (field.step != 1)
            return {field.range.min, field.range.max, field.step};
        return {field.range.min, field.range.max};
    case protocol::Kind::Choice:
        return QList<int>(field.numbers.begin(), field.numbers.end());
    case protocol::Kind::Text:
        return {int(field.width)};
    case protocol::Kind::Flag:
        break;
    }
    return {};
}

// What the copy lacks and what it has that the table does not, or nothing.
QString keyDifference(const QStringList &copy, const QStringList &table)
{
    QStringList missing, unknown;
    for (const QString &key : table) {
        if (!copy.contains(key))
            missing << key;
    }
    for (const QString &key : copy) {
        if (!table.contains(key))
            unknown << key;
    }
    if (missing.isEmpty() && unknown.isEmpty())
        return {};
    return u"missing: [%1], not in the table: [%2]"_s.arg(missing.join(u", "_s), unknown.join(u", "_s));
}

#define COMPARE_KEYS(copy, table) \
    QVERIFY2(keyDifference(copy, table).isEmpty(), qPrintable(keyDifference(copy, table)))

QList<int> figuresIn(const QString &text)
{
    QList<int> numbers;
    static const QRegularExpression number(u"\\d+"_s);
    for (auto it = number.globalMatch(text); it.hasNext();)
        numbers << it.next().captured().toInt();
    return numbers;
}

// The type an Ansible option or a returned value has for the field.
QString ansibleType(const protocol::Field &field)
{
    switch (field.kind) {
    case protocol::Kind::Number:
    case protocol::Kind::Tone:
        return u"int"_s;
    case protocol::Kind::Flag:
        return u"bool"_s;
    case protocol::Kind::Choice:
        return field.names.empty() ? u"int"_s : u"str"_s;
    case protocol::Kind::Text:
        return u"str"_s;
    }
    return {};
}

// What an aside on a key ("(1 to 10)", "("full" or "half")", "(true/false)") says against the
// table, or nothing when it agrees.
QString asideProblem(const protocol::Field &field, const QString &aside)
{
    if (figuresIn(aside) != figures(field))
        return u"%1: \"%2\" quotes other numbers than the table"_s.arg(text(field.key), aside);
    if (namedChoice(field)) {
        static const QRegularExpression quoted(u"\"(\\w+)\""_s);
        QStringList names;
        for (auto it = quoted.globalMatch(aside); it.hasNext();)
            names << it.next().captured(1);
        if (sorted(names) != sorted(namesOf(field)))
            return u"%1: \"%2\" names other values than the table"_s.arg(text(field.key), aside);
    }
    if (field.kind == protocol::Kind::Flag && !(aside.contains(u"true"_s) && aside.contains(u"false"_s)))
        return u"%1: \"%2\" is not true or false"_s.arg(text(field.key), aside);
    return {};
}

// Enough YAML for the modules' documentation: mappings and lists by indentation, plain and
// quoted scalars that may run on over deeper lines, and flow lists.
struct Yaml
{
    QString key; // empty for a list item
    QString value;
    QList<Yaml> children;

    const Yaml *child(const QString &name) const
    {
        for (const Yaml &node : children) {
            if (node.key == name)
                return &node;
        }
        return nullptr;
    }
    QString scalar() const
    {
        const QString trimmed = value.trimmed();
        if (trimmed.size() >= 2 && (trimmed.front() == u'\'' || trimmed.front() == u'"') && trimmed.back() == trimmed.front())
            return trimmed.mid(1, trimmed.size() - 2);
        return trimmed;
    }
    bool quoted() const { return value.trimmed().startsWith(u'\'') || value.trimmed().startsWith(u'"'); }
    // A flow list, or a block list of scalars.
    QStringList list() const
    {
        QStringList items;
        if (value.trimmed().startsWith(u'[')) {
            for (const QString &item : value.trimmed().mid(1).chopped(1).split(u',', Qt::SkipEmptyParts))
                items << Yaml{{}, item, {}}.scalar();
        }
        for (const Yaml &node : children)
            items << node.scalar();
        return items;
    }
    // All the words below, for a description.
    QString words() const
    {
        QString all = value;
        for (const Yaml &node : children)
            all += u' ' + node.key + u' ' + node.words();
        return all.simplified();
    }
};

struct YamlLine
{
    int indent;
    QString text;
};

// The nodes at one indentation from lines[at] on. Under a key (afterKey), a list may also stand
// at the key's own indentation.
QList<Yaml> yamlBlock(const QList<YamlLine> &lines, qsizetype &at, int parentIndent, bool afterKey)
{
    static const QRegularExpression keyLine(u"^([A-Za-z0-9_.-]+):(?:\\s+(.*))?$"_s);
    const auto isItem = [](const QString &line) { return line == u"-"_s || line.startsWith(u"- "_s); };
    QList<Yaml> nodes;
    if (at >= lines.size())
        return nodes;
    const int indent = lines[at].indent;
    const bool itemsBesideKey = indent == parentIndent;
    if (indent < parentIndent || (itemsBesideKey && !(afterKey && isItem(lines[at].text))))
        return nodes;
    while (at < lines.size() && lines[at].indent == indent) {
        const QString &line = lines[at].text;
        if (itemsBesideKey && !isItem(line))
            break;
        ++at;
        Yaml node;
        const QRegularExpressionMatch match = keyLine.match(line);
        if (isItem(line)) {
            node.value = line.mid(2);
        } else if (match.hasMatch()) {
            node.key = match.captured(1);
            node.value = match.captured(2);
            if (!node.quoted() && node.value.contains(u" #"_s))
                node.value.truncate(node.value.indexOf(u" #"_s));
            if (node.value.isEmpty()) {
                node.children = yamlBlock(lines, at, indent, true);
                nodes << node;
                continue;
            }
            if (node.value.startsWith(u'|') || node.value.startsWith(u'>'))
                node.value.clear();
        } else if (!nodes.isEmpty()) {
            nodes.last().value += u' ' + line;
            continue;
        } else {
            node.value = line;
        }
        // A scalar runs on over the deeper lines after it.
        while (at < lines.size() && lines[at].indent > indent)
            node.value += u' ' + lines[at++].text;
        nodes << node;
    }
    return nodes;
}

Yaml parseYaml(const QString &document)
{
    QList<YamlLine> lines;
    for (const QString &line : document.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed == u"---"_s)
            continue;
        lines << YamlLine{int(line.indexOf(trimmed)), trimmed};
    }
    qsizetype at = 0;
    Yaml root;
    root.children = yamlBlock(lines, at, -1, false);
    if (at != lines.size())
        qFatal("YAML not understood at: %s", qPrintable(lines[at].text));
    return root;
}

// A Python file's r'''...''' block, as a module or a documentation fragment holds it.
QString pythonBlock(const QString &source, const QString &name)
{
    const QRegularExpression block(name + u"\\s*=\\s*r?'''(.*?)'''"_s, QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = block.match(source);
    return match.hasMatch() ? match.captured(1) : QString();
}

// What an Ansible copy says of one key.
struct AnsibleEntry
{
    QString type;
    QStringList choices;
    std::optional<QString> description; // only where the copy describes its keys
    std::optional<Yaml> sample;
};
using AnsibleCopy = QMap<QString, AnsibleEntry>;

AnsibleCopy documentedOptions(const Yaml &options)
{
    AnsibleCopy copy;
    for (const Yaml &option : options.children) {
        AnsibleEntry entry;
        if (const Yaml *type = option.child(u"type"_s))
            entry.type = type->scalar();
        if (const Yaml *choices = option.child(u"choices"_s))
            entry.choices = choices->list();
        const Yaml *description = option.child(u"description"_s);
        entry.description = description ? description->words() : QString();
        copy.insert(option.key, entry);
    }
    return copy;
}

AnsibleCopy settingsDocumentation(const QString &source)
{
    const Yaml documentation = parseYaml(pythonBlock(source, u"DOCUMENTATION"_s));
    const Yaml *options = documentation.child(u"options"_s);
    const Yaml *settings = options ? options->child(u"settings"_s) : nullptr;
    const Yaml *suboptions = settings ? settings->child(u"suboptions"_s) : nullptr;
    return suboptions ? documentedOptions(*suboptions) : AnsibleCopy();
}

// The options the module's code declares for its settings option: settings=dict(...,
// options=NAME), and NAME = dict(key=dict(type=..., choices=[...]), ...).
AnsibleCopy settingsDeclaredOptions(const QString &source)
{
    const QRegularExpression settings(u"settings=dict\\([^)]*options=(\\w+)"_s);
    const QString name = settings.match(source).captured(1);
    if (name.isEmpty())
        return {};
    const QRegularExpression declared(u"^"_s + name + u"\\s*=\\s*dict\\((.*?)^\\)"_s,
                                     QRegularExpression::DotMatchesEverythingOption | QRegularExpression::MultilineOption);
    static const QRegularExpression entry(u"(\\w+)\\s*=\\s*dict\\(([^()]*)\\)"_s);
    static const QRegularExpression type(u"type\\s*=\\s*'(\\w+)'"_s);
    static const QRegularExpression choices(u"choices\\s*=\\s*\\[([^\\]]*)\\]"_s);
    AnsibleCopy copy;
    for (auto it = entry.globalMatch(declared.match(source).captured(1)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        AnsibleEntry made;
        made.type = type.match(match.captured(2)).captured(1);
        const QRegularExpressionMatch listed = choices.match(match.captured(2));
        if (listed.hasMatch())
            made.choices = Yaml{{}, u'[' + listed.captured(1) + u']', {}}.list();
        copy.insert(match.captured(1), made);
    }
    return copy;
}

// The settings a module returns, as its RETURN's sample shows them.
AnsibleCopy returnedSample(const QString &source)
{
    const Yaml returned = parseYaml(pythonBlock(source, u"RETURN"_s));
    const Yaml *settings = returned.child(u"settings"_s);
    const Yaml *sample = settings ? settings->child(u"sample"_s) : nullptr;
    AnsibleCopy copy;
    if (!sample)
        return copy;
    for (const Yaml &value : sample->children) {
        AnsibleEntry entry;
        entry.sample = value;
        copy.insert(value.key, entry);
    }
    return copy;
}

// A sample's scalar as a profile would hold it, with YAML's own reading of unquoted words.
protocol::ProfileValue sampleValue(const Yaml &node)
{
    using Type = protocol::ProfileValue::Type;
    protocol::ProfileValue value;
    const QString word = node.scalar();
    value.json = node.value.trimmed().toStdString();
    static const QStringList yes{u"true"_s, u"yes"_s, u"on"_s}, no{u"false"_s, u"no"_s, u"off"_s};
    static const QRegularExpression integer(u"^[-+]?\\d+$"_s);
    if (node.quoted()) {
        value.type = Type::String;
        value.text = word.toStdString();
    } else if (word.isEmpty() || word == u"null"_s || word == u"~"_s) {
        value.type = Type::Null;
    } else if (yes.contains(word.toLower()) || no.contains(word.toLower())) {
        value.type = Type::Bool;
        value.flag = yes.contains(word.toLower());
    } else if (integer.match(word).hasMatch()) {
        value.type = Type::Number;
        value.number = word.toInt();
    } else {
        value.type = Type::String;
        value.text = word.toStdString();
    }
    return value;
}

// A roff text as it reads: escapes resolved, a macro's arguments joined as its fonts join them.
QString roffText(const QString &line)
{
    QString plain = line;
    if (plain.startsWith(u'.')) {
        static const QRegularExpression argument(u"\"([^\"]*)\"|(\\S+)"_s);
        const qsizetype space = plain.indexOf(u' ');
        const QString macro = plain.left(space);
        QStringList arguments;
        for (auto it = argument.globalMatch(space < 0 ? QString() : plain.mid(space)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            arguments << (match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2));
        }
        // .B and .I run their words on; the others alternate fonts with nothing between.
        plain = arguments.join(macro.size() == 2 ? u" "_s : QString());
    }
    plain.replace(u"\\-"_s, u"-"_s).replace(u"\\(dq"_s, u"\""_s).replace(u"\\(lq"_s, u"\""_s).replace(u"\\(rq"_s, u"\""_s);
    static const QRegularExpression font(u"\\\\f[BIRP]"_s);
    plain.remove(font);
    return plain.replace(u"\\e"_s, u"\\"_s);
}

// The lines of a manual's section (.SH) or subsection (.SS), up to the next of either.
QStringList roffSection(const QString &manual, const QString &heading)
{
    QStringList lines;
    bool inside = false;
    for (const QString &line : manual.split(u'\n')) {
        if (line.startsWith(u".SH "_s) || line.startsWith(u".SS "_s)) {
            if (inside)
                break;
            inside = line.mid(4).remove(u'"') == heading;
            continue;
        }
        if (inside)
            lines << line;
    }
    return lines;
}

} // namespace

class tst_TableCopies : public QObject
{
    Q_OBJECT

private slots:
    void valueNamesListTheValues();
    void manualOptions();
    void manualProfileKeys();
    void ansibleModules_data();
    void ansibleModules();
    void ansibleFragmentsHoldNoSetting();
    void readmeProfileKeys();
    void readmeControls();
};

// The table's own help words that restate its values: on|off, full|half.
void tst_TableCopies::valueNamesListTheValues()
{
    for (const protocol::Field &field : protocol::kFields) {
        const QString valueName = text(field.valueName);
        if (field.kind == protocol::Kind::Flag)
            QCOMPARE(valueName, u"on|off"_s);
        else if (namedChoice(field))
            QCOMPARE(sorted(valueName.split(u'|')), sorted(namesOf(field)));
        else
            QVERIFY2(!valueName.contains(u'|'), qPrintable(valueName));
    }
}

// Each entry: ".BI \-\-release\-ms " N"", then what it is, with the figures the table has.
void tst_TableCopies::manualOptions()
{
    const QStringList section = roffSection(sourceFile(u"cli/roipvoxctl.1"_s), u"Value options of write"_s);
    QVERIFY(!section.isEmpty());
    QStringList entries;
    for (const QString &line : section) {
        if (line == u".TP"_s)
            entries << QString();
        else if (!entries.isEmpty())
            entries.last() += (entries.last().isEmpty() ? QString() : u"\n"_s) + roffText(line);
    }
    QStringList options, expected;
    for (const protocol::Field &field : protocol::kFields)
        expected << u"--"_s + text(field.option);
    for (const QString &entry : std::as_const(entries)) {
        const QString tag = entry.section(u'\n', 0, 0).simplified();
        const QString option = tag.section(u' ', 0, 0);
        const QString valueName = tag.section(u' ', 1);
        const QString about = entry.section(u'\n', 1).simplified();
        options << option;
        const qsizetype at = expected.indexOf(option);
        if (at < 0)
            continue;
        const protocol::Field &field = protocol::kFields[std::size_t(at)];
        QCOMPARE(valueName, text(field.valueName));
        QVERIFY2(figuresIn(valueName + u' ' + about) == figures(field),
                 qPrintable(u"%1 %2: \"%3\" quotes other numbers than the table (%4)"_s
                                .arg(option, valueName, about, QString::fromStdString(protocol::allowedText(field)))));
    }
    COMPARE_KEYS(options, expected);
    // In the table's order, as --help lists them.
    QCOMPARE(options, expected);
}

// ".BR sensitivity ", " release_ms ...": the bold words are the keys, a word in parentheses after
// one says what it takes.
void tst_TableCopies::manualProfileKeys()
{
    const QStringList section = roffSection(sourceFile(u"cli/roipvoxctl.1"_s), u"PROFILES"_s);
    static const QRegularExpression argument(u"\"([^\"]*)\"|(\\S+)"_s);
    static const QRegularExpression identifier(u"^[a-z]+(_[a-z]+)*$"_s);
    QStringList keys;
    for (const QString &line : section) {
        if (!line.startsWith(u".BR "_s))
            continue;
        QStringList arguments;
        for (auto it = argument.globalMatch(line.mid(4)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            arguments << (match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2));
        }
        for (qsizetype i = 0; i < arguments.size(); i += 2) {
            if (!identifier.match(arguments[i]).hasMatch())
                continue;
            keys << arguments[i];
            const protocol::Field *field = protocol::fieldByKey(arguments[i].toStdString());
            const QString aside = roffText(arguments.value(i + 1));
            if (field && aside.contains(u'('))
                QVERIFY2(asideProblem(*field, aside).isEmpty(), qPrintable(asideProblem(*field, aside)));
        }
    }
    COMPARE_KEYS(keys, tableKeys());
    QCOMPARE(keys, tableKeys());
}

void tst_TableCopies::ansibleModules_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<std::function<AnsibleCopy(const QString &)>>("read");
    QTest::addColumn<bool>("everyKey"); // a sample shows what a result looks like, not every key

    const QString settings = u"ansible/plugins/modules/settings.py"_s;
    QTest::newRow("settings: documented options") << settings << std::function(settingsDocumentation) << true;
    QTest::newRow("settings: options the code declares") << settings << std::function(settingsDeclaredOptions) << true;
    QTest::newRow("settings: returned sample") << settings << std::function(returnedSample) << false;
    QTest::newRow("info: returned sample") << u"ansible/plugins/modules/info.py"_s << std::function(returnedSample)
                                           << false;
}

// Every key with the type it has in a profile, a named choice's names, the figures of its range
// in the description, and a sample the board takes.
void tst_TableCopies::ansibleModules()
{
    QFETCH(QString, file);
    QFETCH(std::function<AnsibleCopy(const QString &)>, read);
    QFETCH(bool, everyKey);

    const AnsibleCopy copy = read(sourceFile(file));
    if (everyKey) {
        COMPARE_KEYS(copy.keys(), tableKeys());
    } else {
        QVERIFY(!copy.isEmpty());
        for (const QString &key : copy.keys())
            QVERIFY2(tableKeys().contains(key), qPrintable(key + u": not in the table"_s));
    }
    for (const protocol::Field &field : protocol::kFields) {
        const QString key = text(field.key);
        if (!copy.contains(key))
            continue;
        const AnsibleEntry &entry = copy[key];
        if (entry.sample) {
            protocol::ProfileValue value = sampleValue(*entry.sample);
            const auto problem = protocol::checkValue(field, value);
            QVERIFY2(!problem, qPrintable(key + u": "_s + QString::fromStdString(problem.value_or(""))));
            continue;
        }
        QVERIFY2(entry.type == ansibleType(field), qPrintable(u"%1: type %2, not %3"_s.arg(key, entry.type, ansibleType(field))));
        QVERIFY2(sorted(entry.choices) == sorted(namesOf(field)),
                 qPrintable(u"%1: choices [%2], not [%3]"_s.arg(key, entry.choices.join(u", "_s), namesOf(field).join(u", "_s))));
        if (entry.description) {
            QVERIFY2(figuresIn(*entry.description) == figures(field),
                     qPrintable(u"%1: \"%2\" quotes other numbers than the table (%3)"_s
                                    .arg(key, *entry.description, QString::fromStdString(protocol::allowedText(field)))));
        }
    }
}

// A setting documented in a fragment would be a copy outside the modules' comparison.
void tst_TableCopies::ansibleFragmentsHoldNoSetting()
{
    const QDir fragments(QStringLiteral(SOURCE) + u"/ansible/plugins/doc_fragments"_s);
    const QStringList files = fragments.entryList({u"*.py"_s}, QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString &name : files) {
        const Yaml documentation = parseYaml(pythonBlock(sourceFile(u"ansible/plugins/doc_fragments/"_s + name), u"DOCUMENTATION"_s));
        const Yaml *options = documentation.child(u"options"_s);
        QVERIFY2(options, qPrintable(name));
        for (const Yaml &option : options->children) {
            QVERIFY2(!protocol::fieldByKey(option.key.toStdString()) && option.key != u"settings"_s,
                     qPrintable(name + u": "_s + option.key));
        }
    }
}

// "A profile is one JSON object with any of the keys `sensitivity`, ..., `roger_tone` (1 to 10),
// `wave` (`"full"` or `"half"`), ..., `"format": 1"...
void tst_TableCopies::readmeProfileKeys()
{
    const QString readme = sourceFile(u"README.md"_s);
    const qsizetype start = readme.indexOf(u"any of the keys"_s);
    const qsizetype end = readme.indexOf(u"`\"format\": 1`"_s, start);
    QVERIFY(start >= 0 && end > start);
    static const QRegularExpression key(u"`([a-z]+(?:_[a-z]+)*)`(?:\\s*(\\([^)]*\\)))?"_s);
    QStringList keys;
    for (auto it = key.globalMatch(readme.mid(start, end - start)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        keys << match.captured(1);
        const protocol::Field *field = protocol::fieldByKey(match.captured(1).toStdString());
        if (field && match.capturedStart(2) >= 0)
            QVERIFY2(asideProblem(*field, match.captured(2)).isEmpty(), qPrintable(asideProblem(*field, match.captured(2))));
    }
    COMPARE_KEYS(keys, tableKeys());
    QCOMPARE(keys, tableKeys());
}

// The window's controls as the README's table explains them: the figures in a row (its English
// name and what it is) are those of its settings, in their order.
void tst_TableCopies::readmeControls()
{
    const QList<std::pair<QString, QStringList>> rows{
        {u"Sensitivity"_s, {u"sensitivity"_s}},
        {u"Release time"_s, {u"release_ms"_s}},
        {u"Anti-loop"_s, {u"anti_loop_ms"_s}},
        {u"Roger,"_s, {u"roger_beep"_s, u"roger_tone"_s}},
        {u"CW identifier"_s, {u"beacon"_s, u"callsign"_s, u"beacon_interval_min"_s}},
    };
    const QStringList lines = sourceFile(u"README.md"_s).split(u'\n');
    for (const auto &entry : rows) {
        // Named, not bound: a lambda cannot capture a structured binding in every compiler we use.
        const QString &name = entry.first;
        const QStringList &keys = entry.second;
        const auto row = std::find_if(lines.begin(), lines.end(), [&](const QString &line) {
            const QStringList cells = line.split(u'|');
            return cells.size() > 4 && cells[2].trimmed().startsWith(name);
        });
        QVERIFY2(row != lines.end(), qPrintable(u"no row for "_s + name));
        const QStringList cells = row->split(u'|');
        QList<int> expected;
        for (const QString &key : keys) {
            const protocol::Field *field = protocol::fieldByKey(key.toStdString());
            QVERIFY2(field, qPrintable(key));
            expected += figures(*field);
        }
        QVERIFY2(figuresIn(cells[2] + u' ' + cells[3]) == expected,
                 qPrintable(u"\"%1\" quotes other numbers than the table"_s.arg(row->trimmed())));
    }
}

QTEST_GUILESS_MAIN(tst_TableCopies)
#include "tst_tablecopies.moc"
