// Everything that interprets bytes from the board, fed with whatever the fuzzer makes up. Besides
// the sanitizers' checks, the answers must agree with each other.
#include "protocol/exchange.h"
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

// An exchange driven by events the input makes up, in any order at any time: whatever happens, a
// text goes only to an open line, the settings only after the wake-up was taken, the beacon only
// after an acknowledgement, nothing after a stop obeyed at once or a lost line, and what it
// reports as sent is what it asked to write.
void checkExchange(std::string_view input)
{
    if (input.empty())
        return;
    protocol::Exchange exchange;
    protocol::Millis now = 0;
    const int kind = static_cast<unsigned char>(input[0]) % 3;
    input.remove_prefix(1);
    const auto announced = protocol::decodeAnnouncement("\xC2\xA7" "0912003000010CW=1PY2ABC2");
    const protocol::NamedValues wanted = protocol::namedValues(protocol::readAnnouncement(*announced));
    if (kind == 0)
        exchange.startRead(now);
    else
        exchange.startWrite(now, wanted, kind == 2);

    bool open = false;
    bool opening = false;
    bool ended = false;
    int texts = 0; // "*", settings, beacon
    bool settingsWent = false;
    bool beaconWent = false;
    const auto drain = [&] {
        while (const auto action = exchange.nextAction()) {
            require(!ended);
            switch (action->kind) {
            case protocol::Action::Kind::Open:
                require(!open && !opening);
                opening = true;
                break;
            case protocol::Action::Kind::Close:
                require(open || opening);
                open = opening = false;
                break;
            case protocol::Action::Kind::DiscardInput:
                require(open);
                break;
            case protocol::Action::Kind::Write:
                require(open && kind != 0);
                if (action->bytes == protocol::kWakeUp) {
                    require(texts == 0);
                } else if (action->bytes == exchange.settingsText()) {
                    require(texts == 1);
                    settingsWent = true;
                } else {
                    require(texts == 2 && action->bytes == exchange.beaconText());
                    beaconWent = true;
                }
                ++texts;
                break;
            }
        }
        if (!exchange.running())
            ended = true;
    };
    drain();
    while (input.size() >= 2 && !ended) {
        const auto event = static_cast<unsigned char>(input[0]);
        now += static_cast<unsigned char>(input[1]) * 20;
        input.remove_prefix(2);
        switch (event % 9) {
        case 0:
            if (opening) {
                opening = false;
                open = true;
                exchange.opened(now);
            }
            break;
        case 1:
            if (opening)
                exchange.openFailed(now);
            opening = false;
            break;
        case 2: {
            const std::size_t length = std::min<std::size_t>(event / 9, input.size());
            exchange.received(now, input.substr(0, length));
            input.remove_prefix(length);
            break;
        }
        case 3:
            exchange.written(now, event & 0x80);
            break;
        case 4:
            exchange.lineLost(now);
            break;
        case 5:
            exchange.stop(now, event & 0x80 ? protocol::Stop::Now : protocol::Stop::Asked);
            break;
        default:
            if (const auto deadline = exchange.deadline())
                exchange.timeReached(std::max(now, *deadline));
            break;
        }
        drain();
    }
    if (ended) {
        const protocol::Report &report = exchange.report();
        require(!open || report.outcome == protocol::Outcome::OpenFailed);
        require((report.sent != protocol::Sent::Nothing) == settingsWent);
        require((report.sent == protocol::Sent::Everything) == beaconWent);
        require(!report.checking || beaconWent);
    }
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
        // A flag byte out of place leaves the settings unknown, and nothing is built from them.
        const protocol::NamedValues named = protocol::namedValues(reading);
        const protocol::UnknownFlags &unknown = reading.unknownFlags;
        const auto settingsAgain = protocol::settingsFrom(named);
        require(settingsAgain.has_value() == !(unknown.rogerBeep || unknown.fullWave || unknown.debug));
        if (settingsAgain)
            require(protocol::encodeSettings(*settingsAgain) == protocol::encodeSettings(reading.settings));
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
    checkExchange(received);
    return 0;
}
