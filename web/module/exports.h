#pragma once

#include <cstddef>
#include <cstdint>

// The board's rules as the page reaches them in WebAssembly: plain C calls, bytes in as pointer and
// length, every result left in one buffer (rv_result_data, rv_result_size) until the next call.
// Structured results are JSON in UTF-8; wire texts are raw bytes.
extern "C" {

const std::uint8_t *rv_result_data();
std::size_t rv_result_size();

// The value ranges, the field table, the interval list, the callsign length, the read's wait and
// the write's steps with their delays, the wake-up byte, the pause between two exchanges and a
// fresh window's values ("defaults", in the profile form).
void rv_rules();

// Received bytes: whether they hold an announcement, and the values a front end shows ("values"
// in the profile form, null where unknown), with every value announced outside its range.
void rv_decode(const std::uint8_t *received, std::size_t size);

int rv_is_acknowledgement(const std::uint8_t *reply, std::size_t size);

// The wire texts, from the values as the profile names them (tone 1 to 10, interval in minutes).
// 1: the result holds the text; 0: the board cannot take a value, and the result says which.
int rv_encode_settings(int sensitivity, int releaseMs, int antiLoopMs, int rogerBeep, int rogerTone, int fullWave,
                       int debug);
int rv_encode_beacon(int enabled, const std::uint8_t *callsign, std::size_t size, int intervalMin);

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
// what to do. Values to write come as the profile names them; bit n of known says kFields[n] is
// known (its argument is read), so a value nobody knows reaches the exchange as one.
void rv_exchange_start_read(double now, int waitMs);
void rv_exchange_start_write(double now, unsigned known, int sensitivity, int releaseMs, int antiLoopMs, int rogerBeep,
                             int rogerTone, int fullWave, int debug, int beacon, const std::uint8_t *callsign,
                             std::size_t callsignSize, int intervalMin, int check);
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
//  "running", "waiting", "deadline" (null once over), "step", "done" and "of" (a write's progress
//  as people see it), "sent", "finishing", "report" (null while running)}.
void rv_exchange_state();
// The keys of these values that differ from what the board held at the last read or check.
void rv_exchange_changed(unsigned known, int sensitivity, int releaseMs, int antiLoopMs, int rogerBeep, int rogerTone,
                         int fullWave, int debug, int beacon, const std::uint8_t *callsign, std::size_t callsignSize,
                         int intervalMin);
}
