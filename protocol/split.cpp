/*
 * Splits received bytes at a delimiter, or only tests for one. Both functions first cut the text
 * at its first zero byte, so they agree: with a non-empty delimiter, splitsInTwo holds exactly
 * when dividirTexto gives two pieces or more.
 */
#include "protocol/split.h"

namespace protocol {

namespace {

std::string_view upToZeroByte(std::string_view text)
{
    const auto zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

} // namespace

std::vector<std::string> dividirTexto(std::string_view text, std::string_view delimiter)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    // A search for an empty delimiter matches at the cursor itself, which would then never move
    // on.
    if (delimiter.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    const std::string_view seen = upToZeroByte(text);
    std::size_t cursor = 0;
    while (cursor < seen.size()) {
        std::size_t end = seen.find(delimiter, cursor);
        if (end == std::string_view::npos)
            end = seen.size();
        // Two delimiters in a row give an empty piece: "a§§b" becomes "a", "" and "b".
        pieces.emplace_back(seen.substr(cursor, end - cursor));
        cursor = end;
        if (cursor < seen.size())
            cursor += delimiter.size();
    }
    return pieces;
}

bool splitsInTwo(std::string_view text, std::string_view delimiter)
{
    if (delimiter.empty())
        return false;
    const std::string_view seen = upToZeroByte(text);
    const auto at = seen.find(delimiter);
    return at != std::string_view::npos && at + delimiter.size() < seen.size();
}

} // namespace protocol
