#pragma once
// The start-up step that closes the action the last stop cut off: the persisted active action id
// and failure reason are read and cleared, and the action's entry of the master action site in
// the advice list is completed (reason 233) or has its action state closed in its notation as
// failed with the reason (or as not failed for reason 0). Main thread, once per start.

#include <cstdint>

class AdviceList;
class InterruptedActionPort;

// The failure reason with which the action manager marks an action whose script had ended.
inline constexpr std::uint8_t kActionCompletedReason = 233;

void RecoverInterruptedAction(AdviceList& list, InterruptedActionPort& actions);
