#pragma once
// What content sees of the agent's readiness to run actions: the action lock ("action lock
// state": locked, until and since when, and who controls it), the restarts actions asked for
// ("pending restart") and the folder of the current action's downloads ("download folder",
// "download path", "download file").
//
// The lock is the client setting "__LockState": "true" (any case) locks with no end, "false"
// unlocks, anything else is the time until which the agent is locked.

#include <cstdint>

#include "Core/Time.h"

// Texts shared with the options layer and the action commands that set the lock.
inline constexpr char cActionLockNobodyString[] = "nobody";
inline constexpr char cActionLockClientString[] = "client";
inline constexpr char cActionLockConsoleString[] = "console";
inline constexpr char cActionLockIndefiniteString[] = "indefinite";
inline constexpr char cActionLockOnString[] = "on";
inline constexpr char cActionLockOffString[] = "off";
inline constexpr char cActionLockControllerValueName[] = "ActionLockController";
inline constexpr char cActionLockEffectiveValueName[] = "ActionLockEffective";
inline constexpr char cActionLockExpireValueName[] = "ActionLockExpire";
inline constexpr char cActionLockSettingName[] = "__LockState";
inline constexpr char cActionLockIndefiniteValue[] = "true";
inline constexpr char cActionLockUnlockedValue[] = "false";

// The expiry that stands for a lock with no end, and for no lock.
inline constexpr std::int64_t kActionLockIndefinite = 0;
inline constexpr std::int64_t kActionLockUnlocked = 1;

class action_lock_state {
 public:
  // 0 the client controls the lock, 1 the console, any other value nobody.
  explicit action_lock_state(std::int32_t controller) : m_controller(controller) {}

  std::int32_t Controller() const { return m_controller; }
  bool NobodyControls() const { return m_controller != 0 && m_controller != 1; }

  // "action lock state".
  static char const* TypeName();

 private:
  std::int32_t m_controller;
};

// The lock's expiry in microseconds since 1970, or one of the two marks above. NoSuchObject
// when the agent has no lock setting (a removed one included); the time reader's error for a
// text that is neither mark nor time.
std::int64_t GetActionLockExpireDate();
// Whether the agent is locked now; false whenever the lock cannot be read.
bool Locked_of(action_lock_state const& state);
