// roipvoxctl's profile files and option values, fed with whatever the fuzzer makes up. Whatever
// is accepted must make wire texts of exactly the board's lengths.
#include "cli/values.h"

#include <QJsonValue>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A board that announced everything, as read would see it.
cli::Values announced()
{
    return cli::valuesFrom(protocol::defaultValues());
}

void requireWireTexts(const cli::Values &given)
{
    cli::Values values = announced();
    for (auto it = given.begin(); it != given.end(); ++it)
        values.insert(it.key(), it.value());
    const auto texts = cli::writeTexts(values);
    require(texts && std::size_t(texts->settings.size()) == protocol::pieceLength(protocol::Piece::Settings)
            && std::size_t(texts->beacon.size()) == protocol::pieceLength(protocol::Piece::Beacon));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto profile = cli::parseProfile(bytes);
    if (profile) {
        const cli::Values *values = &*profile;
        for (const cli::Field &field : cli::fields()) {
            if (!values->contains(field.key))
                continue;
            // Accepted values are already as they should be: checking them again changes nothing.
            const auto again = cli::checkValue(field, values->value(field.key));
            require(again && *again == values->value(field.key));
        }
        requireWireTexts(*values);
    }

    const QString text = QString::fromUtf8(bytes);
    for (const cli::Field &field : cli::fields()) {
        const auto option = cli::parseOptionValue(field, text);
        if (option)
            requireWireTexts(cli::Values{{field.key, *option}});
    }
    return 0;
}
