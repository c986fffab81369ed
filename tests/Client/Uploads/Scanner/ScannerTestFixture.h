/*
 * SetUp points the buffer-directory setting at the upload folder before it constructs the manager,
 * which is given the fixture's own queue and CPU budget. A test changes `stop` while the manager
 * exists to steer it, because the stop query reads the member anew at each call.
 */
#pragma once
// A scanner manager of each test's own: the archive fixture's settings store and folders, the
// upload buffer at "{global}/Upload", no cool-down, no pauses and no stop request.

#include <filesystem>
#include <memory>

#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "tests/Client/Reports/Archives/ArchiveTestFixture.h"

namespace zln_test {

class QuietScannerHelper : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(unsigned) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override { throw ControlAction(); }
};

inline bool NoScannerCpu(std::int64_t& microseconds) {
  microseconds = 0;
  return true;
}

class ScannerFixture : public archive_manager_test::ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    upload = global / "Upload";
    // A failure here returns from SetUp at once and leaves manager null.
    ASSERT_TRUE(MacintoshPlatform::SetSettingValueFileLocation("_ZLNClient_UploadManager_BufferDirectory",
                                                               FileLocation(UTF8Ref(upload.string()))));
    manager = std::make_unique<ScannerManager>(queue, Global(), budget);
    ScannerPacing pacing;
    pacing.coolDown = 0;
    manager->SetCPUBadgetParams(pacing);
    manager->SetStopQuery([this] { return stop; });
  }
  void TearDown() override {
    // The manager was handed the queue and budget, and its stop query captures this, so it goes
    // before the base fixture is torn down.
    manager.reset();
    ArchiveFixture::TearDown();
  }

  UIDataQueue queue;
  QuietScannerHelper helper;
  // Initialised from helper, and budget from this, so keep these three in order.
  ScannerContext context{helper, &TimeMark::Now, &NoScannerCpu};
  ScannerCpuBudget budget{context};
  std::unique_ptr<ScannerManager> manager;
  std::filesystem::path upload;
  bool stop = false;
};

}  // namespace zln_test
