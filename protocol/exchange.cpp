/*
 * Runs one read or write of the board as a state machine that does no I/O and reads no clock:
 * events come in as calls carrying the time, and what to do next leaves as a queue of actions. A
 * start call begins an exchange, the owner fetches actions until none is left, performs them,
 * reports back what happened, and calls again once the deadline has passed. One wait is current at
 * a time, and it decides which event moves the exchange on. Every ending goes through one place
 * that fills the report. The state of the line and the time of its last close outlive a single
 * exchange, because the board needs a pause between a close and the next open.
 */
#include "protocol/exchange.h"

#include <algorithm>
#include <iterator>

namespace protocol {

namespace {

// Two Null values compare as different too, so a field missing on both sides still ends up in
// changedFields.
bool sameValue(const ProfileValue &a, const ProfileValue &b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case ProfileValue::Type::Null:
    case ProfileValue::Type::Other:
        return false; // a value nobody knows is never the same as anything
    case ProfileValue::Type::Bool:
        return a.flag == b.flag;
    case ProfileValue::Type::Number:
        return a.number == b.number;
    case ProfileValue::Type::String:
        return a.text == b.text;
    }
    return false;
}

// A timer may run a little early where the clock is coarser than ours (a browser rounds).
constexpr Millis kEarlyMs = 1;

// The board's timeline for a write: each step's delay, counted from the step before it.
struct TimedStep
{
    Step step;
    // The wait during which this step's delay is running; progress compares it with the current
    // wait to choose between the full delay and what is left of it.
    Waiting waiting;
    int afterMs;
};
// The order matters: progress takes a row's index as the number of steps done and adds up the rows
// below it as time still to come. The rows total 2000 + 1000 + 2000 + 1000 = 6000 ms.
constexpr TimedStep kTimeline[] = {
    {Step::WakeUp, Waiting::WakeUp, kWakeUpAfterOpenMs},
    {Step::Settings, Waiting::Settings, kSettingsAfterWakeUpMs},
    {Step::Acknowledgement, Waiting::Acknowledgement, kAcknowledgementWaitMs},
    {Step::Stored, Waiting::Stored, kBeaconStoreMs},
};
constexpr int kTimelineSteps = int(std::size(kTimeline));

} // namespace

const char *nameOf(Waiting waiting)
{
    switch (waiting) {
    case Waiting::Nothing:
        return "nothing";
    case Waiting::Open:
        return "open";
    case Waiting::Announcement:
        return "announcement";
    case Waiting::WakeUp:
        return "wakeUp";
    case Waiting::Settings:
        return "settings";
    case Waiting::Acknowledgement:
        return "acknowledgement";
    case Waiting::Stored:
        return "stored";
    case Waiting::LineTakes:
        return "lineTakes";
    case Waiting::Pause:
        return "pause";
    case Waiting::Check:
        return "check";
    }
    // Reached by a value outside the enum. The switch has no default label, so a compiler can warn
    // when a new enumerator gets no name.
    return "?";
}

const char *nameOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Refused:
        return "refused";
    case Outcome::OpenFailed:
        return "openFailed";
    case Outcome::Lost:
        return "lost";
    case Outcome::Closed:
        return "closed";
    case Outcome::Stopped:
        return "stopped";
    case Outcome::NoAnswer:
        return "noAnswer";
    case Outcome::Malformed:
        return "malformed";
    case Outcome::Read:
        return "read";
    case Outcome::NotAcknowledged:
        return "notAcknowledged";
    case Outcome::Written:
        return "written";
    case Outcome::NotKept:
        return "notKept";
    }
    return "?";
}

const char *nameOf(Sent sent)
{
    switch (sent) {
    case Sent::Nothing:
        return "nothing";
    case Sent::Settings:
        return "settings";
    case Sent::Everything:
        return "everything";
    }
    return "?";
}

const char *nameOf(Step step)
{
    switch (step) {
    case Step::None:
        return "none";
    case Step::WakeUp:
        return "wakeUp";
    case Step::Settings:
        return "settings";
    case Step::Acknowledgement:
        return "acknowledgement";
    case Step::Stored:
        return "stored";
    case Step::Verify:
        return "verify";
    }
    return "?";
}

// Unknown fields end the plan before anything is encoded. When both pieces fail, the problem
// reported is the settings' one. The dereference relies on pieceProblem having an answer wherever
// encodePiece gave none.
WritePlan planWrite(const NamedValues &wanted)
{
    WritePlan plan;
    plan.unknown = unknownFields(wanted);
    if (!plan.unknown.empty())
        return plan;
    const auto settingsText = encodePiece(Piece::Settings, wanted);
    const auto beaconText = encodePiece(Piece::Beacon, wanted);
    if (!settingsText || !beaconText) {
        plan.problem = *pieceProblem(settingsText ? Piece::Beacon : Piece::Settings, wanted);
        return plan;
    }
    plan.settingsText = *settingsText;
    plan.beaconText = *beaconText;
    return plan;
}

// Counts the planned delays and not the time the line takes to open or to accept bytes. Without a
// check it is 6000 ms; with a check and a read wait of 2500 ms it is 6000 + 300 + 2500 = 8800 ms.
Millis writeDurationMs(bool check, int readWaitMs)
{
    Millis total = 0;
    for (const TimedStep &step : kTimeline)
        total += step.afterMs;
    return check ? total + kPauseBetweenExchangesMs + readWaitMs : total;
}

// A field the board reports as limited counts as changed even when its value equals the wanted
// one. Each field appears once at most, in the order of kFields.
std::vector<FieldId> changedFields(const Reading &board, const NamedValues &wanted)
{
    const NamedValues &held = board.values;
    std::vector<FieldId> changed;
    for (const Field &rule : kFields) {
        bool differs = !sameValue(valueOf(held, rule.id), valueOf(wanted, rule.id));
        for (const Limited &limited : board.limited)
            differs = differs || limited.field == rule.id;
        if (differs)
            changed.push_back(rule.id);
    }
    return changed;
}

// Everything else starts from its defaults, the action queue included, so actions of the previous
// exchange must be fetched before a new one starts.
void Exchange::reset()
{
    // The line and its last close belong to the port, not to one exchange.
    const bool lineOpen = m_lineOpen;
    const auto closedAt = m_closedAt;
    *this = Exchange();
    m_lineOpen = lineOpen;
    m_closedAt = closedAt;
}

void Exchange::startRead(Millis now, int waitMs, bool hold)
{
    reset();
    m_running = true;
    m_readWaitMs = waitMs;
    m_hold = hold;
    if (m_lineOpen) {
        // A line held from before has announced already: this read starts anew.
        close(now);
    }
    open(now);
}

// A refused write queues no action and leaves the line as it was, so a held line stays held.
void Exchange::startWrite(Millis now, const NamedValues &wanted, bool check)
{
    reset();
    m_running = true;
    m_write = true;
    m_check = check;
    m_wanted = wanted;
    m_step = Step::WakeUp;
    WritePlan plan = planWrite(wanted);
    if (!plan.writable()) {
        m_report.unknown = std::move(plan.unknown);
        m_report.problem = std::move(plan.problem);
        return finish(Outcome::Refused);
    }
    m_settingsText = std::move(plan.settingsText);
    m_beaconText = std::move(plan.beaconText);
    // A line held by an earlier read is used without a new open; the full wake-up delay then
    // counts from now.
    if (m_lineOpen) {
        m_received.clear();
        m_receivedBytes = 0;
        return wait(Waiting::WakeUp, now + kWakeUpAfterOpenMs);
    }
    open(now);
}

void Exchange::release(Millis now)
{
    if (lineHeld())
        close(now);
}

// The beacon can be exchanged until its text is handed out for writing. The wanted values of the
// beacon's fields change with it, or the check would compare the board with the old text; settings
// fields in the argument are ignored. On false the earlier text stays.
bool Exchange::setBeacon(const NamedValues &wanted)
{
    if (!m_running || !m_write || m_sent == Sent::Everything)
        return false;
    const auto text = encodePiece(Piece::Beacon, wanted);
    if (!text)
        return false;
    m_beaconText = *text;
    for (const Field &rule : kFields) {
        if (rule.piece == Piece::Beacon)
            valueOf(m_wanted, rule.id) = valueOf(wanted, rule.id);
    }
    return true;
}

// An answer that comes when no open is awaited is ignored. A write opens the line twice when it
// checks: first for the timeline, then, with m_checking set, to listen as a read does.
void Exchange::opened(Millis now)
{
    if (!m_running || m_waiting != Waiting::Open)
        return;
    m_lineOpen = true;
    m_closedAt.reset();
    m_received.clear();
    m_receivedBytes = 0;
    if (m_write && !m_checking)
        wait(Waiting::WakeUp, now + kWakeUpAfterOpenMs);
    else
        wait(m_checking ? Waiting::Check : Waiting::Announcement, now + m_readWaitMs);
}

void Exchange::openFailed(Millis)
{
    if (!m_running || m_waiting != Waiting::Open)
        return;
    finish(Outcome::OpenFailed);
}

// Each delay starts when the line has taken the bytes, not when they were handed out, so a slow
// line pushes the later steps back.
void Exchange::written(Millis now, bool complete)
{
    if (!m_running || m_waiting != Waiting::LineTakes)
        return;
    // Part of a text may have reached the board: nothing may follow it.
    if (!complete)
        return closeAndFinish(now, Outcome::Lost);
    switch (m_afterWrite) {
    case Waiting::WakeUp:
        push(Action::Kind::DiscardInput); // the board's announcement: it is not an answer to us
        // The acknowledgement is looked for in this buffer, so what came before the wake-up byte
        // was taken must not stay in it.
        m_received.clear();
        m_step = Step::Settings;
        return wait(Waiting::Settings, now + kSettingsAfterWakeUpMs);
    case Waiting::Settings:
        m_step = Step::Acknowledgement;
        return wait(Waiting::Acknowledgement, now + kAcknowledgementWaitMs);
    case Waiting::Acknowledgement:
        m_step = Step::Stored;
        return wait(Waiting::Stored, now + kBeaconStoreMs);
    case Waiting::Nothing:
    case Waiting::Open:
    case Waiting::Announcement:
    case Waiting::Stored:
    case Waiting::LineTakes:
    case Waiting::Pause:
    case Waiting::Check:
        break;
    }
}

// All bytes are counted but only the first kKeptBytes are stored: with room for 10 and 25
// arriving, 10 are kept and 25 counted. A complete announcement ends the read early; once the
// buffer is full, the deadline ends it.
void Exchange::received(Millis now, std::string_view bytes)
{
    if (!m_running || !m_lineOpen || bytes.empty())
        return;
    m_receivedBytes += bytes.size();
    if (m_received.size() >= kKeptBytes)
        return;
    m_received.append(bytes.substr(0, kKeptBytes - m_received.size()));
    if ((m_waiting == Waiting::Announcement || m_waiting == Waiting::Check) && isCompleteAnnouncement(m_received))
        endRead(now);
}

void Exchange::lineLost(Millis now)
{
    if (!m_running) {
        // A held line that went: our side of it is let go, and the next exchange opens anew.
        if (m_lineOpen)
            close(now);
        return;
    }
    closeAndFinish(now, Outcome::Lost);
}

void Exchange::closed(Millis now)
{
    // Whoever closed it (the window's monitor closes lines no exchange opened), the board needs
    // its pause before the next open.
    m_closedAt = now;
    // After a close we queued ourselves, m_lineOpen is already false, so the report just moves the
    // start of the pause to the later time. A close during a pending open ends the exchange.
    if (!m_lineOpen && !(m_running && m_waiting == Waiting::Open))
        return;
    m_lineOpen = false;
    if (m_running)
        finish(Outcome::Closed);
}

// Once the settings text has been handed out, a stop that is merely asked for lets the write run
// on to the beacon, and skips the check. Any other stop closes the line at once.
void Exchange::stop(Millis now, Stop how)
{
    if (!m_running)
        return;
    if (how == Stop::Asked && finishingWrite()) {
        m_stopAsked = true;
        return;
    }
    m_stopAsked = true;
    closeAndFinish(now, Outcome::Stopped);
}

bool Exchange::finishingWrite() const
{
    return m_running && m_write && !m_checking && m_sent != Sent::Nothing;
}

// Takes one step per call. A call that comes too soon does nothing: for a deadline of 5000, 4999
// is accepted and 4998 is not.
void Exchange::timeReached(Millis now)
{
    if (!m_running || m_waiting == Waiting::Nothing || now + kEarlyMs < m_deadline)
        return;
    switch (m_waiting) {
    case Waiting::Open:
    case Waiting::LineTakes:
        return closeAndFinish(now, Outcome::Lost); // the line took nothing in its time: stalled
    case Waiting::Announcement:
    case Waiting::Check:
        return endRead(now);
    case Waiting::WakeUp:
        m_afterWrite = Waiting::WakeUp;
        return writeBytes(now, std::string(kWakeUp));
    case Waiting::Settings:
        m_sent = Sent::Settings; // even a part of it may reach the board
        m_afterWrite = Waiting::Settings;
        return writeBytes(now, m_settingsText);
    // The answer is judged when the delay is over, not as it arrives, which keeps the board's
    // timing whatever it sends.
    case Waiting::Acknowledgement:
        if (!isAcknowledgement(m_received))
            return closeAndFinish(now, Outcome::NotAcknowledged);
        m_sent = Sent::Everything;
        m_afterWrite = Waiting::Acknowledgement;
        return writeBytes(now, m_beaconText);
    case Waiting::Stored:
        // The board announces itself only after a fresh open, so the check needs this close; the
        // open below then becomes a pause first.
        close(now);
        // Set before the check, so that a check that fails or is cut short still leaves a report
        // saying the write itself ran through.
        m_report.writeFinished = true;
        if (!m_check || m_stopAsked)
            return finish(m_stopAsked ? Outcome::Stopped : Outcome::Written);
        m_checking = true;
        m_step = Step::Verify;
        m_received.clear();
        m_receivedBytes = 0;
        return open(now);
    case Waiting::Pause:
        push(Action::Kind::Open);
        return wait(Waiting::Open, now + kStalledLineMs);
    case Waiting::Nothing:
        break;
    }
}

// Actions come out in the order they were queued, and must be carried out in it: a Close may be
// followed by an Open.
std::optional<Action> Exchange::nextAction()
{
    if (m_actions.empty())
        return std::nullopt;
    Action action = std::move(m_actions.front());
    m_actions.pop_front();
    return action;
}

// Empty when idle, also while a line is held: a held line has no time limit here.
std::optional<Millis> Exchange::deadline() const
{
    if (!m_running || m_waiting == Waiting::Nothing)
        return std::nullopt;
    return m_deadline;
}

void Exchange::push(Action::Kind kind, std::string bytes)
{
    m_actions.push_back({kind, std::move(bytes)});
}

void Exchange::wait(Waiting what, Millis until)
{
    m_waiting = what;
    m_deadline = until;
}

// With a close at 10000, an open asked for at 10100 waits until 10300, and one at 10300 goes out
// at once. With no close on record there is no pause.
void Exchange::open(Millis now)
{
    if (m_closedAt && now < *m_closedAt + kPauseBetweenExchangesMs)
        return wait(Waiting::Pause, *m_closedAt + kPauseBetweenExchangesMs);
    push(Action::Kind::Open);
    wait(Waiting::Open, now + kStalledLineMs);
}

// The line counts as closed as soon as the action is queued; closed() later corrects the time.
void Exchange::close(Millis now)
{
    push(Action::Kind::Close);
    m_lineOpen = false;
    m_closedAt = now;
}

// Set m_afterWrite before calling this: written() reads it to pick the delay that follows.
void Exchange::writeBytes(Millis now, std::string bytes)
{
    push(Action::Kind::Write, std::move(bytes));
    wait(Waiting::LineTakes, now + kStalledLineMs);
}

// Serves both a plain read and the check after a write. Bytes without an announcement give
// NoAnswer, and one that does not decode gives Malformed; in a check, both leave the values
// unconfirmed although the write was finished.
void Exchange::endRead(Millis now)
{
    m_report.receivedBytes = m_receivedBytes;
    const bool announced = hasAnnouncement(m_received);
    const auto announcement = announced ? decodeAnnouncement(m_received) : std::nullopt;
    // Only a read that got the board's values holds its line: anything else ends the command.
    if (!(m_hold && announcement && !m_checking))
        close(now);
    if (!announced)
        return finish(Outcome::NoAnswer);
    if (!announcement)
        return finish(Outcome::Malformed);
    m_report.reading = readAnnouncement(*announcement);
    if (!m_checking)
        return finish(Outcome::Read);
    m_report.notKept = changedFields(*m_report.reading, m_wanted);
    finish(m_report.notKept.empty() ? Outcome::Written : Outcome::NotKept);
}

void Exchange::closeAndFinish(Millis now, Outcome outcome)
{
    // An open still pending is let go too.
    if (m_lineOpen || m_waiting == Waiting::Open)
        close(now);
    finish(outcome);
}

// Leaves the line alone, so callers close it first where it must not stay open. The wait is copied
// to the report before it is cleared.
void Exchange::finish(Outcome outcome)
{
    m_report.outcome = outcome;
    m_report.sent = m_sent;
    m_report.checking = m_checking;
    m_report.endedWhile = m_waiting;
    m_running = false;
    m_waiting = Waiting::Nothing;
}

Progress Exchange::progress(Millis now) const
{
    Progress progress;
    if (!m_running || !m_write || m_step == Step::None)
        return progress;
    progress.step = m_step;
    progress.of = kTimelineSteps + (m_check ? 1 : 0);
    // A write told to stop finishes without its check.
    const Millis checkMs = m_check && !m_stopAsked ? kPauseBetweenExchangesMs + m_readWaitMs : 0;
    // An overdue deadline counts as nothing left, never as negative time.
    const Millis untilDeadline = std::max<Millis>(0, m_deadline - now);
    if (m_step == Step::Verify) {
        progress.done = kTimelineSteps;
        switch (m_waiting) {
        case Waiting::Pause:
            progress.leftMs = untilDeadline + m_readWaitMs;
            break;
        case Waiting::Check:
            progress.leftMs = untilDeadline;
            break;
        default:
            progress.leftMs = m_readWaitMs;
            break;
        }
        return progress;
    }
    // None and Verify were dealt with above, so the search finds a row and the index stays within
    // the table.
    int at = 0;
    while (at < kTimelineSteps && kTimeline[at].step != m_step)
        ++at;
    progress.done = at;
    // The step's own delay runs while the exchange waits for it; before (the line opening) it is
    // all to come, after (the line taking its bytes) it is over.
    Millis left = checkMs;
    for (int later = at + 1; later < kTimelineSteps; ++later)
        left += kTimeline[later].afterMs;
    // With a check and a read wait of 2500 ms, waiting for Settings with 400 ms to go leaves 2800
    // + 3000 + 400 = 6200 ms, with 1 of 5 steps done. While the line takes the settings text it is
    // 5800.
    if (m_waiting == kTimeline[at].waiting)
        left += untilDeadline;
    else if (m_waiting != Waiting::LineTakes)
        left += kTimeline[at].afterMs;
    progress.leftMs = left;
    return progress;
}

} // namespace protocol
