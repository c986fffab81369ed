#pragma once
// Doubles of what peer sharing calls (settings and services, the log queue, the receiving side,
// the relay transport) and a fixture with a private scratch folder and the Kintra debug file in
// it, so that a test can read every line Kintra wrote.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraMessage.h"
#include "Client/Kintra/KintraPorts.h"
#include "Core/MainThread.h"
#include "tests/TestRoot.h"

namespace kintra_test {

class FakeEnvironment : public KintraEnvironment {
 public:
  bool RefreshPeerControls() override {
    ++refreshes;
    return false;
  }
  KintraOptionValues ReadSettings() override { return settings; }
  bool HaveLocalServices() override { return localServices; }
  bool IsKintraStatsCompatible() override { return statsCompatible; }
  FileLocation CacheFolder() override { return cacheFolder; }
  std::optional<std::uint32_t> LoadDeploymentId() override { return deploymentId; }
  void SendCacheInfo() override { ++cacheReports; }
  void WriteClientLog(std::string const& text) override { clientLog.push_back(text); }
  TimeMark Now() override { return now; }
  void Sleep(std::chrono::milliseconds duration, bool mainThread) override {
    sleeps.push_back(duration.count());
    sleptOnMain.push_back(mainThread);
    now = now + TimeInterval::FromMilliseconds(duration.count());
  }

  bool Logged(std::string const& text) const {
    for (std::string const& line : clientLog) {
      if (line == text) return true;
    }
    return false;
  }

  KintraOptionValues settings;
  bool localServices = false;
  bool statsCompatible = true;
  FileLocation cacheFolder;
  std::optional<std::uint32_t> deploymentId = 77;
  int cacheReports = 0;
  int refreshes = 0;
  std::vector<std::string> clientLog;
  TimeMark now{1000000000};
  std::vector<std::int64_t> sleeps;
  std::vector<bool> sleptOnMain;
};

class RecordingQueue : public KintraLogQueue {
 public:
  void QueueLogItem(std::unique_ptr<KintraLogItem> item) override { items.push_back(std::move(item)); }
  std::vector<std::unique_ptr<KintraLogItem>> items;
};

class RecordingReceiver : public KintraReceiver {
 public:
  void ReceivedMessage(std::string const& line, KintraMessagePayload const& answer) override {
    lines.push_back(line);
    answers.push_back(answer);
  }
  void ReceivedCommand(std::string const& sender, std::uint32_t kind, std::string const& text) override {
    commands.push_back(sender + "|" + std::to_string(kind) + "|" + text);
  }
  std::vector<std::string> lines;
  std::vector<KintraMessagePayload> answers;
  std::vector<std::string> commands;
};

// An active agent 7 of deployment 3 with priority 100 whose peer datagrams go by broadcast to
// the loopback address only, where a test listens on the port.
inline void BroadcastOverLoopback(KintraConfiguration& configuration, std::uint16_t port) {
  configuration.SetListenerActive(true);
  configuration.listenPort = port;
  configuration.computerId = 7;
  configuration.deploymentId = 3;
  configuration.priority = 100;
  configuration.useBroadcast = true;
  configuration.broadcastAddresses = {IPAddressUnified::IPv4(127, 0, 0, 1)};
}

class KintraFixture : public testing::Test {
 protected:
  void SetUp() override {
    RequireMainThread();  // the test's thread is the main thread
    // Removed at the program's end too, should a test end before its tear-down.
    folder = zln_test::MakeTestRoot("zln-kintra");
    ASSERT_FALSE(folder.empty());
    debugFile = folder + "/kintra.log";
    environment.cacheFolder = FileLocation(UTF8Ref(folder));
    environment.settings.enabled = true;
    environment.settings.debugOutPath = FileLocation(UTF8Ref(debugFile));
    environment.settings.maxLogSize = 1 << 20;
    configuration.Bind(&environment, &queue, nullptr, &receiver);
    configuration.log.SetDebugLogOut(FileLocation(UTF8Ref(debugFile)), 1 << 20);
  }
  void TearDown() override { zln_test::RemoveTestRoot(folder); }

  // The debug file's lines without their 31-byte timestamps and the blank that ends each.
  std::vector<std::string> DebugLines() const {
    std::vector<std::string> lines;
    std::ifstream in(debugFile);
    std::string line;
    while (std::getline(in, line)) {
      std::string text = line.size() > 32 ? line.substr(32) : std::string();
      if (!text.empty() && text.back() == ' ') text.pop_back();
      lines.push_back(text);
    }
    return lines;
  }
  int DebugCount(std::string const& text) const {
    int count = 0;
    for (std::string const& line : DebugLines()) count += line == text ? 1 : 0;
    return count;
  }
  bool DebugHas(std::string const& prefix) const {
    for (std::string const& line : DebugLines()) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  std::string folder;
  std::string debugFile;
  FakeEnvironment environment;
  RecordingQueue queue;
  RecordingReceiver receiver;
  KintraConfiguration configuration;
};

}  // namespace kintra_test
