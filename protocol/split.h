#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Splits text at every occurrence of delimiter. Only the bytes before the first zero byte are
// looked at, an ending delimiter yields no empty last piece, and an empty delimiter yields the
// whole text (zero bytes included) as its only piece.
std::vector<std::string> dividirTexto(std::string_view text, std::string_view delimiter);

// "Splits in two" is how every test on received bytes is phrased: the delimiter occurs, before
// any zero byte, with at least one byte after it.
bool splitsInTwo(std::string_view text, std::string_view delimiter);

} // namespace protocol
