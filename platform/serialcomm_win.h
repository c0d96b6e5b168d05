#pragma once

#include <string>

namespace platform {

// The data of every value under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in enumeration order,
// joined with ","; empty when the key is missing or has no values.
std::string serialCommText();

} // namespace platform
