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
    const bool hold = static_cast<unsigned char>(input[0]) & 0x80;
    input.remove_prefix(1);
    protocol::NamedValues wanted = protocol::defaultValues();
    protocol::valueOf(wanted, protocol::FieldId::Sensitivity) = protocol::numberValue(9);
    protocol::valueOf(wanted, protocol::FieldId::Beacon) = protocol::flagValue(true);
    protocol::valueOf(wanted, protocol::FieldId::Callsign) = protocol::textValue("PY2ABC");
    if (kind == 0)
        exchange.startRead(now, protocol::kReadWaitMs, hold);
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
        switch (event % 10) {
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
        case 6:
            // The front end closed the line itself.
            if (open || opening)
                exchange.closed(now);
            open = opening = false;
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
        // Only a read that got the board's values may hold its line.
        require(!open || report.outcome == protocol::Outcome::OpenFailed
                || (hold && report.outcome == protocol::Outcome::Read && exchange.lineHeld()));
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
        require(announcement->pieces[std::size_t(protocol::Piece::Settings)]);
        // As every front end shows it: numbers within their ranges, each limited value noted once,
        // a text no wider than its places, and every piece that came built again to its length.
        const protocol::Reading reading = protocol::readAnnouncement(*announcement);
        std::size_t limited = 0;
        for (const protocol::Field &field : protocol::kFields) {
            const protocol::Announced &announced = (*announcement)[field.id];
            const protocol::ProfileValue &value = protocol::valueOf(reading.values, field.id);
            require(announced.present == announcement->pieces[std::size_t(field.piece)]);
            if (!announced.present || !announced.known) {
                require(value.type == protocol::ProfileValue::Type::Null);
                continue;
            }
            if (field.kind == protocol::Kind::Number) {
                require(value.number >= field.range.min && value.number <= field.range.max);
                limited += value.number != announced.number;
            }
            if (field.kind == protocol::Kind::Text)
                require(value.text.size() <= field.width);
        }
        require(reading.limited.size() == limited);
        for (const protocol::Piece piece : protocol::kPieces) {
            if (!announcement->pieces[std::size_t(piece)])
                continue;
            // Read back as a front end names it, and built again: a piece whose values are all
            // known is built to its length; one with an unknown value is not built at all.
            const auto again = protocol::encodePiece(piece, reading.values);
            bool allKnown = true;
            for (const protocol::Field &field : protocol::kFields)
                allKnown = allKnown && (field.piece != piece
                                        || protocol::valueOf(reading.values, field.id).type != protocol::ProfileValue::Type::Null);
            require(again.has_value() == allKnown);
            require(!again || again->size() == protocol::pieceLength(piece));
            require(again.has_value() == !protocol::pieceProblem(piece, reading.values));
        }
    }

    // The callsign rule keeps what it kept.
    const protocol::Field &callsignField = protocol::field(protocol::FieldId::Callsign);
    const std::string callsign = protocol::boardText(callsignField, received);
    require(callsign.size() <= callsignField.width);
    require(protocol::boardText(callsignField, callsign) == callsign);
    protocol::NamedValues beacon = protocol::defaultValues();
    protocol::valueOf(beacon, protocol::FieldId::Callsign) = protocol::textValue(callsign);
    require(protocol::encodePiece(protocol::Piece::Beacon, beacon).value_or(std::string()).size()
            == protocol::pieceLength(protocol::Piece::Beacon));

    // Line ends: one LF for each, whatever the reads' boundaries.
    protocol::LineEnds whole;
    protocol::LineEnds pieces;
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    require(whole.normalised(received) == pieces.normalised(received.substr(0, cut)) + pieces.normalised(received.substr(cut)));
    protocol::isAcknowledgement(received);
    checkExchange(received);
    return 0;
}
