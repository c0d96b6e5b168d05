#pragma once

// How long the board needs, and what it accepts (the settings themselves are in fields.h): every
// program that talks to it takes these from here.
namespace protocol {

struct Range
{
    int min;
    int max;
};

// A read: the board announces itself once it sees the line opened; all of it is there by then.
inline constexpr int kReadWaitMs = 2500;

// The board announces itself only when it sees the line opened after a close: between two
// exchanges the line stays closed this long.
inline constexpr int kPauseBetweenExchangesMs = 300;

// A line that takes nothing this long (an open, a write, a close) is lost: the adapter hangs or
// is gone without a word. The window's serial layer gives a write as long.
inline constexpr int kStalledLineMs = 30000;

// A write, in this order, each delay counted from the step before it: open the line; the
// wake-up byte (what the board announced meanwhile is thrown away); the settings text; the
// acknowledgement check, and the beacon text right after it; the beacon is stored when the
// last delay is over, and the line is closed.
inline constexpr int kWakeUpAfterOpenMs = 2000;
inline constexpr int kSettingsAfterWakeUpMs = 1000;
inline constexpr int kAcknowledgementWaitMs = 2000;
inline constexpr int kBeaconStoreMs = 1000;

} // namespace protocol
