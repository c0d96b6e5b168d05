#pragma once

#include <array>

// What the board accepts and how long it needs: both programs that talk to it take these from here.
namespace protocol {

struct Range
{
    int min;
    int max;
};

inline constexpr Range kSensitivity{5, 25};
inline constexpr Range kReleaseMs{100, 2000};
inline constexpr Range kAntiLoopMs{0, 500};
// The tone travels as an index 0 to 9; people call them "Bip 1" to "Bip 10".
inline constexpr int kRogerTones = 10;
// The beacon interval travels as an index into this list.
inline constexpr std::array<int, 5> kBeaconIntervalsMin{10, 20, 30, 60, 80};
inline constexpr int kCallsignMaxLength = 6;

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
