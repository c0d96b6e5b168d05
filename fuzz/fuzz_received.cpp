// Everything that interprets bytes from the board, fed with whatever the fuzzer makes up. Besides
// the sanitizers' checks, the answers must agree with each other.
#include "protocol/settingstext.h"
#include "protocol/split.h"
#include "protocol/values.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkSplit(std::string_view text, std::string_view delimiter)
{
    const auto pieces = protocol::dividirTexto(text, delimiter);
    require(protocol::splitsInTwo(text, delimiter) == (pieces.size() >= 2));
    std::size_t total = 0;
    for (const std::string &piece : pieces)
        total += piece.size();
    require(total <= text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view received(reinterpret_cast<const char *>(data), size);
    checkSplit(received, protocol::kSeparator);
    checkSplit(received, protocol::kBeaconTag);
    checkSplit(received, protocol::kAckMarker);
    checkSplit(received, ",");
    checkSplit(received, "");
    if (size > 0) {
        // Any delimiter too: the first byte says how long, the next bytes are the delimiter.
        const std::string_view rest = received.substr(1);
        const std::size_t length = std::min<std::size_t>(data[0] % 4, rest.size());
        checkSplit(rest.substr(length), rest.substr(0, length));
    }

    const auto announcement = protocol::decodeAnnouncement(received);
    if (announcement) {
        require(protocol::hasAnnouncement(received));
        const auto &settings = announcement->settings;
        require(settings.sensitivity >= 0 && settings.sensitivity <= 99);
        require(settings.releaseMs >= 0 && settings.releaseMs <= 9999);
        require(settings.antiLoopMs >= 0 && settings.antiLoopMs <= 999);
        require(settings.rogerTone >= 0 && settings.rogerTone <= 9);
        if (announcement->beacon) {
            require(announcement->beacon->callsign.size() <= 6);
            require(announcement->beacon->interval >= 0 && announcement->beacon->interval <= 9);
        }
        // The encoder takes a number as announced exactly when it is within its range.
        require(protocol::encodeSettings(settings).has_value() == !protocol::settingsProblem(settings));

        // As every front end shows it: within the ranges, each limited value noted once.
        const protocol::Reading reading = protocol::readAnnouncement(*announcement);
        const auto within = [](int value, protocol::Range range) { return value >= range.min && value <= range.max; };
        require(within(reading.settings.sensitivity, protocol::kSensitivity));
        require(within(reading.settings.releaseMs, protocol::kReleaseMs));
        require(within(reading.settings.antiLoopMs, protocol::kAntiLoopMs));
        require(reading.limited.size() == std::size_t(!within(settings.sensitivity, protocol::kSensitivity))
                                              + !within(settings.releaseMs, protocol::kReleaseMs)
                                              + !within(settings.antiLoopMs, protocol::kAntiLoopMs));
        require(protocol::encodeSettings(reading.settings).value_or(std::string()).size() == 13);
        // Read back as a front end names it, and built again: the same text.
        const protocol::NamedValues named = protocol::namedValues(reading);
        require(protocol::encodeSettings(*protocol::settingsFrom(named)) == protocol::encodeSettings(reading.settings));
    }

    // The callsign rule keeps what it kept.
    const std::string callsign = protocol::boardCallsign(received);
    require(callsign.size() <= std::size_t(protocol::kCallsignMaxLength));
    require(protocol::boardCallsign(callsign) == callsign);
    require(protocol::encodeBeacon({true, callsign, 0}).value_or(std::string()).size() == 8);

    // Line ends: one LF for each, whatever the reads' boundaries.
    protocol::LineEnds whole;
    protocol::LineEnds pieces;
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    require(whole.normalised(received) == pieces.normalised(received.substr(0, cut)) + pieces.normalised(received.substr(cut)));
    protocol::isAcknowledgement(received);
    return 0;
}
