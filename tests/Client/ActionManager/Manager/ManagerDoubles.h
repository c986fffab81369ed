/*
 * Provides in-memory doubles for four ports of the action manager, so that a test sees what the
 * manager told its neighbours and decides what it hears back. Notifications are appended in call
 * order to public members, or merely counted, and the test reads them afterwards. The queue works
 * both ways: the test fills `answers` and the manager's next read drains it. The other queries
 * return fixed values.
 */
#pragma once
// Recording doubles of what the action manager tells the managers beside it.

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/ActionManager/Manager/ActionManagerServices.h"
#include "Client/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Registration/Ports/RegistrationPort.h"

namespace manager_doubles {

class RecordingQueue final : public IOManQueuePort {
 public:
  bool PeekPendingCtrlCommand() override { return false; }
  bool ReadCommand(ControlCommand&) override { return false; }
  bool PeekPendingUIMainCommand() override { return false; }
  bool PeekPendingFastQMessage() override { return false; }
  bool HasChildUIActive() override { return false; }
  bool HasWakeFromDeepSleepCommand() override { return false; }
  void ClearWakeFromDeepSleepCommand() override {}
  void WriteToIOMan(std::unique_ptr<UIData> item) override { items.push_back(std::move(item)); }
  // Splicing moves the list nodes behind whatever the caller already holds and leaves `answers`
  // empty, so an answer is delivered once, in the order the test pushed it.
  void ReadFromIOMan(std::list<std::unique_ptr<UIData>>& read) override { read.splice(read.end(), answers); }
  std::vector<std::unique_ptr<UIData>> items;
  std::list<std::unique_ptr<UIData>> answers;
};

class RecordingDownloads final : public ActionDownloadPort {
 public:
  void Cancel(std::uint64_t actionId, std::string const& siteName) override {
    cancelled.emplace_back(actionId, siteName);
  }
  void NotifyActionExpiration(std::uint64_t actionId) override { expired.push_back(actionId); }
  void DeleteActionFromCache(std::uint64_t actionId) override { uncached.push_back(actionId); }
  std::vector<std::pair<std::uint64_t, std::string>> cancelled;
  std::vector<std::uint64_t> expired;
  std::vector<std::uint64_t> uncached;
};

class CountingReports final : public ActionReportPendingPort {
 public:
  void SetReportPending() override { ++pending; }
  int pending = 0;
};

class FixedServerDate final : public RegistrationPort {
 public:
  // The date is a public member, so a test can also move it after construction.
  explicit FixedServerDate(Instant date) : date(date) {}
  Instant GetApparentServerDate() const override { return date; }
  bool IsExpired(std::string_view, bool) const override { return false; }
  Instant date;
};

}  // namespace manager_doubles
