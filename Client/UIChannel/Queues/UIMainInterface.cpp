#include "Client/UIChannel/Queues/UIMainInterface.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Core/Parsing/TimeText.h"
#include "Core/StringFamily/UStringRef.h"

namespace {

// Made in this order at static initialisation; never replaced.
UIDataQueue UIMain_To_IOMan;
UIDataQueue IOMan_To_UIMain;
UIDataQueue IOMan_To_CtrlMan;
UIDataQueue IOMan_To_FastQMan;

// Created and destroyed on the main thread; read from others only through the main-loop calls,
// which the main thread makes too.
std::mutex gIOManLock;
std::unique_ptr<IOManagerPort> ioman;
std::atomic<IOManagerFactory> gFactory{nullptr};
std::atomic<Instant (*)()> gClock{nullptr};

// Both from IOMan: 100 ms between looks, 6 s in all.
constexpr unsigned kUITerminateSleepMsec = 100;
constexpr unsigned kUITerminateWaitMsec = 6000;
constexpr TimeInterval kChildUIActiveTimeout{60'000'000};
// The deadline HasChildUIActive keeps; only the main thread asks.
Instant gChildUIDeadline{0};

Instant Now() {
  Instant (*const clock)() = gClock.load();
  return clock != nullptr ? clock() : Instant::Now();
}

IOManagerPort* IOMan() {
  std::lock_guard<std::mutex> const hold(gIOManLock);
  return ioman.get();
}

void WriteLogLine(UILogData const& line) {
  std::string text = "[ThreadTime:";
  text += MakeString(TimeOfDayToText(line.queuedAt));
  text += "] ";
  text += line.message;
  if (line.debug)
    EMsg::DebugMessage(text);
  else
    Log::MakeEntry(UTF8Ref(text));
}

}  // namespace

void SetIOManagerFactory(IOManagerFactory factory) { gFactory.store(factory); }
void SetUIMainClock(Instant (*now)()) { gClock.store(now); }

void UIMainInitialize(UIMainArguments const& arguments) {
  std::lock_guard<std::mutex> const hold(gIOManLock);
  if (ioman) return;
  IOManagerFactory const factory = gFactory.load();
  if (factory == nullptr) return;
  ioman = factory(IOManQueues{UIMain_To_IOMan, IOMan_To_UIMain, IOMan_To_CtrlMan, IOMan_To_FastQMan}, arguments);
}

void WriteToIOMan(std::unique_ptr<UIData> item) { UIMain_To_IOMan.WriteMessage(item); }

void ReadFromIOMan(UIDataList& items) { IOMan_To_UIMain.ReadMessages(items); }

bool ReadCommand(ControlCommand& command) {
  for (;;) {
    std::unique_ptr<UIData> item;
    if (!IOMan_To_CtrlMan.ReadMessage(item)) return false;
    if (item->Type() == KindNumber(UIDataKind::LogData)) {
      if (auto const* line = dynamic_cast<UILogData const*>(item.get())) {
        // One line that cannot be written must not hold up the commands behind it.
        try {
          WriteLogLine(*line);
        } catch (...) {
        }
      }
      continue;
    }
    if (item->Type() == KindNumber(UIDataKind::CommandData)) {
      if (auto const* queued = dynamic_cast<UICommandData const*>(item.get())) {
        command.id = static_cast<ClientCommandID>(queued->commandID);
        command.argument = queued->argument1;
        command.argument2 = queued->argument2;
        command.sequence = queued->argument3;
        command.text = queued->argumentBytes;
        return true;
      }
    }
  }
}

bool PeekPendingUIMainCommand() { return IOMan_To_UIMain.PeekPendingMessage(); }
bool PeekPendingCtrlCommand() { return IOMan_To_CtrlMan.PeekPendingMessage(); }
bool PeekPendingFastQMessage() { return IOMan_To_FastQMan.PeekPendingMessage(); }
UIDataQueue& GetIOManToCtrlManQueue() { return IOMan_To_CtrlMan; }
UIDataQueue& GetIOManToFastQManQueue() { return IOMan_To_FastQMan; }
IOManagerPort* GetIOManPtr() { return IOMan(); }

bool ExistsUILocalLogin() {
  IOManagerPort* const manager = IOMan();
  return manager != nullptr && manager->LocalLoginCount() != 0;
}

bool ExistsUIRemoteLogin() {
  IOManagerPort* const manager = IOMan();
  return manager != nullptr && manager->RemoteLoginCount() != 0;
}

bool ExistsMDVisible() {
  IOManagerPort* const manager = IOMan();
  return manager != nullptr && manager->AnyMainDialogVisible();
}

void SetUIUseLocale(bool useLocale) {
  if (IOManagerPort* const manager = IOMan()) manager->SetUseLocale(useLocale);
}

bool GetUIUseLocale() {
  IOManagerPort* const manager = IOMan();
  return manager != nullptr && manager->GetUseLocale();
}

bool HasWakeFromDeepSleepCommand() { return IOMan_To_CtrlMan.HasWakeFromDeepSleepCommand(); }
void ClearWakeFromDeepSleepCommand() { IOMan_To_CtrlMan.SetWakeFromDeepSleepCommand(false); }
MacintoshPlatform::Event& GetDeepSleepEvent() { return IOMan_To_CtrlMan.GetDeepSleepEvent(); }
bool HasRestartCommand() { return IOMan_To_CtrlMan.GetRestartCommand(); }
void ClearRestartCommand() { IOMan_To_CtrlMan.SetRestartCommand(false); }

bool HasChildUIActive() {
  Instant const now = Now();
  if (IOMan_To_CtrlMan.GetChildUIActiveOneShot())
    gChildUIDeadline = now + kChildUIActiveTimeout;
  else if (gChildUIDeadline - now > kChildUIActiveTimeout)
    gChildUIDeadline = now;  // the clock was set back
  return now < gChildUIDeadline;
}

void TerminateUI() {
  for (unsigned waited = 0; waited < kUITerminateWaitMsec / kUITerminateSleepMsec; ++waited) {
    IOManagerPort* const manager = IOMan();
    if (manager == nullptr || manager->ThreadFinished()) break;
    usleep(kUITerminateSleepMsec * 1000);
  }
  std::unique_ptr<IOManagerPort> ending;
  {
    std::lock_guard<std::mutex> const hold(gIOManLock);
    ending = std::move(ioman);
  }
}
