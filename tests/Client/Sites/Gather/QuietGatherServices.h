#pragma once
// Gather services for tests: a content store with nothing to keep in step and a control that
// records the stop requests.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Client/Sites/Gather/GatherPorts.h"

namespace gather_test {

// The content store with nothing to keep in step: the sites here hold no message files.
class QuietContent : public GatherContent {
 public:
  class Holder : public GatherNotationHolder {
   public:
    void Add(SiteMessageFile&) override {}
    void PrepareToDelete(SiteMessageFile&) override {}
    void Commit() override {}
    void TransferRemaining(FileLocation const&, std::function<void(std::uint64_t, Site&)> const&) override {}
  };
  std::unique_ptr<GatherNotationHolder> NewNotationHolder(Site&) override { return std::make_unique<Holder>(); }
  bool BufferedWriteWanted() override { return wantBuffered; }
  void SetBufferedWrite(bool on) override { buffered = on; }
  void FlushBufferedWrite() override {}
  void StopIdle() override {}
  void Problematic(SiteMessageFile&) override {}
  void CloseIfOpen(SiteMessageFile&) override {}
  void SetUnprocessed(SiteMessageFile&) override {}
  void ClearMissing(SiteMessageFile&) override {}
  void ClearSideLined(SiteMessageFile&) override {}
  void ResetEvaluationPeriod(SiteMessageFile&) override {}
  void MergeAdviceFile(SiteMessageFile&, GatherNotationHolder&) override {}
  void SetProcessingAction() override {}

  bool wantBuffered = false;
  bool buffered = false;
};

class RecordingControl : public GatherControl {
 public:
  void SetStopRequest(std::uint32_t reason) override { reasons.push_back(reason); }
  std::vector<std::uint32_t> reasons;
};

}  // namespace gather_test
