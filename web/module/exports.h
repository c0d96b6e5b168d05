#pragma once

#include <cstddef>
#include <cstdint>

// The board's rules as the page reaches them in WebAssembly: plain C calls, bytes in as pointer and
// length, every result left in one buffer (rv_result_data, rv_result_size) until the next call.
// Structured results are JSON in UTF-8; wire texts are raw bytes.
extern "C" {

const std::uint8_t *rv_result_data();
std::size_t rv_result_size();

// The field table (each field's key, kind, place on the wire, range, step, choices and unit), the
// read's wait and the write's steps with their delays, the wake-up byte, the pause between two
// exchanges and a fresh window's values ("defaults", in the profile form).
void rv_rules();

// Received bytes: whether they hold an announcement, and the values a front end shows ("values"
// in the profile form, null where unknown), with every value announced outside its range
// ("limited") or past its list ("unlisted").
void rv_decode(const std::uint8_t *received, std::size_t size);

int rv_is_acknowledgement(const std::uint8_t *reply, std::size_t size);

// Values cross one by one, by their index in the rules' field list, as a profile names them (type as
// rv_check_entry's); rv_values_clear makes every one unknown. A write, an encoding and a
// comparison take the values staged so.
void rv_values_clear();
void rv_value(int index, int type, int flag, double number, const std::uint8_t *text, std::size_t textSize);

// A piece's wire text from the staged values (0 the settings, 1 the beacon). 1: the result holds
// the text; 0: the board cannot take a value, and the result says which.
int rv_encode(int piece);

// Monitor bytes with every line end (CR LF, CR, LF) as one LF. carriedCarriageReturn: the bytes
// before these ended in CR, so a leading LF is that line end's second half. Returns whether these
// end in CR, for the next call.
int rv_line_ends(const std::uint8_t *bytes, std::size_t size, int carriedCarriageReturn);

void rv_board_callsign(const std::uint8_t *text, std::size_t size);

// One key of a profile as the page's JSON reader saw it (type: 0 null, 1 bool, 2 number,
// 3 string, 4 anything else): {"problem": text or null, "key": the field set or null, "value"}.
void rv_check_entry(const std::uint8_t *key, std::size_t keySize, int type, int flag, double number,
                    const std::uint8_t *text, std::size_t textSize, const std::uint8_t *json, std::size_t jsonSize);

// One exchange with the board (protocol::Exchange): the page tells it what happened on the line
// and what time it is (ms, on any clock that only goes forward), then asks rv_exchange_state for
// what to do. A write writes the staged values; one nobody knows reaches the exchange as one.
// hold: a read that got the board's values keeps its line for a write or rv_exchange_release.
void rv_exchange_start_read(double now, int waitMs, int hold);
void rv_exchange_release(double now);
// A new exchange, as a page that loads anew has: nothing held, no close to pause after.
void rv_exchange_reset();
// The page closed the line itself (a page being left).
void rv_exchange_closed(double now);
void rv_exchange_start_write(double now, int check);
void rv_exchange_opened(double now);
void rv_exchange_open_failed(double now);
void rv_exchange_written(double now, int complete);
void rv_exchange_received(double now, const std::uint8_t *bytes, std::size_t size);
void rv_exchange_line_lost(double now);
// atOnce: obeyed whatever was sent; otherwise as a person's stop is obeyed.
void rv_exchange_stop(double now, int atOnce);
void rv_exchange_time_reached(double now);
// What the exchange asks for since the last call, and where it stands:
// {"actions": [{"kind": "open" | "discard" | "close"} or {"kind": "write", "bytes": text}],
//  "running", "waiting", "deadline" (null once over), "step", "done", "of" and "leftMs" (a write's
//  progress as people see it), "sent", "finishing", "report" (null while running)}.
void rv_exchange_state();
// The keys of the staged values that differ from what the board held at the last read or check.
void rv_exchange_changed();
}
