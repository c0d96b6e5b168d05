#pragma once

#include "protocol/board.h"
#include "protocol/settingstext.h"
#include "protocol/values.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One exchange with the board, read or write, as every front end runs it. No port, no clock:
// a front end tells it what happened on the line and what time it is, and does what it asks.
// Its rules hold once, here: the timeline, when a stop is obeyed, the acknowledgement, what was
// sent, that no value nobody knows is written, the check after a write, and that a line which
// takes nothing for kStalledLineMs is lost.
//
//   idle -> [pause] -> opening -> announcing -> (closed, or held)             a read
//   idle -> [pause -> opening] -> wake-up -> settings -> acknowledgement -> stored
//        -> (closed) -> pause -> opening -> announcing -> (closed)             a write and its check
//
// A step that writes waits for the line to take the bytes before its delay starts; each delay
// counts from the step before it, so a late step never brings the next one closer. An open that
// comes sooner than kPauseBetweenExchangesMs after the last close waits for the rest of it first,
// so that the board sees its line closed for as long as it needs, whoever asks again.
namespace protocol {

using Millis = std::int64_t;

// What the front end is asked to do, in order.
struct Action
{
    enum class Kind {
        Open, // open the line and raise its modem lines; written bytes are answered with written()
        DiscardInput, // throw away what the line holds unread
        Write, // bytes
        Close,
    };
    Kind kind;
    std::string bytes;
};

// What a time the exchange waits for stands for: front ends that name their steps (a timer, a
// line of progress) go by it.
enum class Waiting {
    Nothing, // the exchange is over
    Open, // the line opening: kStalledLineMs at most
    Announcement, // a read's wait (the window's lerdados)
    WakeUp, // kWriteSteps in order (the window's Timer1, gravarConfigSerial, Timer2, its sleep)
    Settings,
    Acknowledgement,
    Stored,
    LineTakes, // the line taking written bytes: kStalledLineMs at most
    Pause, // the line closed between the write and its check
    Check, // the check's read
};

// How far a write got: nothing of the settings, the settings without the beacon, or both.
enum class Sent { Nothing, Settings, Everything };

enum class Outcome {
    Refused, // a write with a value nobody knows or the board cannot take: nothing was opened
    OpenFailed,
    Lost, // the line went away or took nothing for kStalledLineMs
    Closed, // the front end closed the line under the exchange (the window's monitor)
    Stopped, // a stop was obeyed
    NoAnswer, // no announcement (a write's check included: the board could not be read back)
    Malformed, // an announcement that does not decode
    Read, // a read, with the board's values
    NotAcknowledged, // the settings went, the board did not acknowledge them: no beacon
    Written, // everything went; after a check, the board kept every value
    NotKept, // the check read back other values than were written
};

struct Report
{
    Outcome outcome = Outcome::Stopped;
    Sent sent = Sent::Nothing;
    bool checking = false; // it ended in a write's check, once everything had gone
    // Everything went and the board's store of the beacon was over: whatever the check says, the
    // board was written.
    bool writeFinished = false;
    // What the exchange was waiting for when it ended: Open (a stop while connecting, a check
    // whose line did not open), Pause (a stop before the check's line opened again)...
    Waiting endedWhile = Waiting::Nothing;
    std::size_t receivedBytes = 0; // what the last read got, for saying so
    std::optional<Reading> reading; // a read's, or a check's
    std::vector<FieldId> unknown; // Refused: the values nobody knows
    std::string problem; // Refused: a value the board cannot take
    std::vector<FieldId> notKept; // NotKept
};

enum class Stop {
    Asked, // a person, a hang-up, a close: obeyed at once until the settings text is on the line;
           // from then on the write finishes (about 3 s at most) and skips its check
    Now, // obeyed at once, whatever was sent
};

// A write's steps as people follow them, in order: each names what the write waits for until it
// is done, and a step whose bytes the line is taking is still that step.
enum class Step { None, WakeUp, Settings, Acknowledgement, Stored, Verify };

struct Progress
{
    Step step = Step::None;
    int done = 0; // steps over before this one
    int of = 0; // steps in all: four, and the check's
    Millis leftMs = 0; // at most, by the board's timeline from now
};

// Names for logs and for the page's module: "wakeUp", "notAcknowledged", "everything".
const char *nameOf(Waiting waiting);
const char *nameOf(Outcome outcome);
const char *nameOf(Sent sent);
const char *nameOf(Step step);

// What a write of these values would send, or why it cannot be written: every value nobody knows,
// or a value the board cannot take. Nothing is opened for it; a dry run shows it.
struct WritePlan
{
    std::vector<FieldId> unknown;
    std::string problem;
    std::string settingsText;
    std::string beaconText;
    bool writable() const { return unknown.empty() && problem.empty(); }
};
WritePlan planWrite(const NamedValues &wanted);

// How long a write takes by the board's timeline, with its check or without.
Millis writeDurationMs(bool check, int readWaitMs = kReadWaitMs);

// The fields of wanted that the board does not hold as read: those that differ, and those it
// announced out of their range (it holds another value than it shows).
std::vector<FieldId> changedFields(const Reading &board, const NamedValues &wanted);

class Exchange
{
public:
    // At most this much of what the board sends is kept: an announcement is a few dozen bytes.
    // Kept small on purpose: a read looks the whole of it over at every arrival.
    static constexpr std::size_t kKeptBytes = 8 * 1024;

    // waitMs: how long a read waits for the announcement; it ends as soon as all of it came.
    // hold: a read that got the board's values keeps its line open for a write that follows (a
    // network port, whose server would let another client in between), or for release().
    void startRead(Millis now, int waitMs = kReadWaitMs, bool hold = false);
    // Every value of wanted must be known and fit the board, or the write ends at once, Refused
    // (a held line stays held). check: read the board again afterwards and compare. On a held
    // line the write needs no open: the board has announced itself already.
    void startWrite(Millis now, const NamedValues &wanted, bool check);
    // A held line is closed; nothing else changes.
    void release(Millis now);
    bool lineHeld() const { return !m_running && m_lineOpen; }
    // Until the acknowledgement is judged, the beacon sent may still change (the window sends its
    // beacon controls as they are then); false, with nothing changed, when it is not known or
    // does not fit, or it is too late.
    bool setBeacon(const NamedValues &wanted);

    void opened(Millis now);
    void openFailed(Millis now);
    // complete: the line took every byte of the last Write.
    void written(Millis now, bool complete);
    void received(Millis now, std::string_view bytes);
    void lineLost(Millis now);
    // The front end closed the line itself, not at the exchange's asking; also between exchanges,
    // so that the next open comes no sooner than the board's pause after it.
    void closed(Millis now);
    void stop(Millis now, Stop how);
    // The time asked for by deadline() has come (an earlier call changes nothing).
    void timeReached(Millis now);

    std::optional<Action> nextAction();
    // When to call timeReached; nothing once the exchange is over.
    std::optional<Millis> deadline() const;
    Waiting waiting() const { return m_waiting; }
    // A write's step and how long it may still take; Step::None for a read.
    Progress progress(Millis now) const;

    bool running() const { return m_running; }
    bool isWrite() const { return m_write; }
    // The settings text went to the line (a part of it, maybe) and the beacon's store is not over:
    // a stop asked now is obeyed after the write.
    bool finishingWrite() const;
    Sent sent() const { return m_sent; }
    bool stopAsked() const { return m_stopAsked; }
    const std::string &settingsText() const { return m_settingsText; }
    const std::string &beaconText() const { return m_beaconText; }
    // What the board sent since the line opened (a write: since the wake-up), up to kKeptBytes.
    const std::string &received() const { return m_received; }
    // Over once running() is false.
    const Report &report() const { return m_report; }

private:
    void reset();
    void push(Action::Kind kind, std::string bytes = {});
    void close(Millis now);
    void wait(Waiting what, Millis until);
    void open(Millis now);
    void writeBytes(Millis now, std::string bytes);
    void endRead(Millis now);
    void finish(Outcome outcome);
    void closeAndFinish(Millis now, Outcome outcome);

    std::deque<Action> m_actions;
    Waiting m_waiting = Waiting::Nothing;
    Waiting m_afterWrite = Waiting::Nothing; // the step whose bytes the line is taking
    Millis m_deadline = 0;
    bool m_running = false;
    bool m_write = false;
    bool m_check = false;
    bool m_lineOpen = false;
    bool m_stopAsked = false;
    bool m_checking = false;
    bool m_hold = false;
    Step m_step = Step::None;
    std::optional<Millis> m_closedAt; // the last close asked for, across exchanges
    int m_readWaitMs = kReadWaitMs;
    Sent m_sent = Sent::Nothing;
    NamedValues m_wanted{};
    std::string m_settingsText;
    std::string m_beaconText;
    std::string m_received;
    std::size_t m_receivedBytes = 0;
    Report m_report;
};

} // namespace protocol
