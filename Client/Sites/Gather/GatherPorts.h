#pragma once
// What gathering needs of the subsystems built above it: the background evaluation's context
// and site-map scope, the CPU budget, the control manager's stop request, and the peer-sharing
// configuration with its record store. Start-up installs the agent's implementations with
// Gather::SetServices; until then relevance is evaluated without a context, nothing gives way,
// no stop is requested and no peer record is written.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class AuthenticationHandler;
class Site;
class SiteMessageFile;
class CpuBudget;
class FileLocation;
class HeaderHandler;
class TransportStatus;
class URL;
class InspectorContext;
class InspectorTranscodeContext;
class SiteMap;

// Keeps a site map installed as the evaluation's current one while it lives.
class GatherEvaluationScope {
 public:
  GatherEvaluationScope() = default;
  GatherEvaluationScope(GatherEvaluationScope const&) = delete;
  GatherEvaluationScope& operator=(GatherEvaluationScope const&) = delete;
  virtual ~GatherEvaluationScope() = default;
};

class GatherEvaluation {
 public:
  GatherEvaluation() = default;
  GatherEvaluation(GatherEvaluation const&) = delete;
  GatherEvaluation& operator=(GatherEvaluation const&) = delete;
  virtual ~GatherEvaluation() = default;
  // The site map (with the two evaluation settings) current until the scope ends; the previous
  // ones come back then.
  virtual std::unique_ptr<GatherEvaluationScope> NewEvaluationContext(SiteMap const* map, std::uint32_t setting,
                                                                      bool flag) = 0;
  // The agent's evaluation context; null when there is none.
  virtual InspectorContext* Context() = 0;
  // The evaluating thread's transcoding, when the context offers one.
  virtual InspectorTranscodeContext const* TranscodeContext() = 0;
};

// The control manager's process-wide stop request.
class GatherControl {
 public:
  GatherControl() = default;
  GatherControl(GatherControl const&) = delete;
  GatherControl& operator=(GatherControl const&) = delete;
  virtual ~GatherControl() = default;
  virtual void SetStopRequest(std::uint32_t reason) = 0;
};

// A peer agent: its id and its IP address in text form.
struct KintraAddress {
  std::uint64_t id = 0;
  std::string address;
};

// The peer-sharing configuration as the service applied it.
struct KintraSettings {
  bool enabled = false;
  bool gatherEnabled = false;
  bool statisticsEnabled = false;
  std::string relayHostName;
  // The peer subnet in its text form; empty when none is configured.
  std::string subnet;
};

// One row of the peer database's gather records.
struct KintraGatherRecord {
  std::string siteName;
  std::uint32_t siteVersion = 0;
  std::string file;
  std::uint64_t fileSize = 0;
  std::string fileSource;
  std::uint64_t fileSourceId = 0;
  std::string myRelay;
  std::string subnet;
};

class KintraGatherRecords {
 public:
  KintraGatherRecords() = default;
  KintraGatherRecords(KintraGatherRecords const&) = delete;
  KintraGatherRecords& operator=(KintraGatherRecords const&) = delete;
  virtual ~KintraGatherRecords() = default;
  virtual KintraSettings Configuration() = 0;
  // Inserts or replaces the row, stamped with the current time; failures throw.
  virtual void AddKintraGatherInfo(KintraGatherRecord const& record) = 0;
};

// The transfers of a gather. The agent uses the request engine's (Transport::GetURLDirectory and
// Transport::GetURL); tests put doubles in to see a gather through transfer failures that the
// engine reaches only after minutes.
class GatherTransport {
 public:
  GatherTransport() = default;
  GatherTransport(GatherTransport const&) = delete;
  GatherTransport& operator=(GatherTransport const&) = delete;
  virtual ~GatherTransport() = default;
  virtual TransportStatus GetURLDirectory(URL const& url, FileLocation const& destination, HeaderHandler& handler,
                                          AuthenticationHandler& auth) = 0;
  virtual TransportStatus GetURL(URL const& url, FileLocation const& destination, unsigned long long& byteCount,
                                 HeaderHandler& handler, AuthenticationHandler& auth) = 0;
};

// The notations of the message files that one by-file pass changes, held across the update.
class GatherNotationHolder {
 public:
  GatherNotationHolder() = default;
  GatherNotationHolder(GatherNotationHolder const&) = delete;
  GatherNotationHolder& operator=(GatherNotationHolder const&) = delete;
  virtual ~GatherNotationHolder() = default;
  virtual void Add(SiteMessageFile& file) = 0;
  virtual void PrepareToDelete(SiteMessageFile& file) = 0;
  virtual void Commit() = 0;
  // For each notation still held (a message that left the site): the callback with the
  // message's id, unless the notation says to skip it; the ids go to the deleted store.
  virtual void TransferRemaining(FileLocation const& deletedStore,
                                 std::function<void(std::uint64_t, Site&)> const& deleted) = 0;
};

// What the by-file pass needs of the content store and background evaluation.
class GatherContent {
 public:
  GatherContent() = default;
  GatherContent(GatherContent const&) = delete;
  GatherContent& operator=(GatherContent const&) = delete;
  virtual ~GatherContent() = default;
  virtual std::unique_ptr<GatherNotationHolder> NewNotationHolder(Site& site) = 0;
  // The global switch of buffered notation writes, and the switch itself.
  virtual bool BufferedWriteWanted() = 0;
  virtual void SetBufferedWrite(bool on) = 0;
  virtual void FlushBufferedWrite() = 0;
  // Interrupts the idle background evaluation before message files change.
  virtual void StopIdle() = 0;
  // Takes the file's messages out of the advice list and marks it missing.
  virtual void Problematic(SiteMessageFile& file) = 0;
  // Closes the file when the open-file cache holds it.
  virtual void CloseIfOpen(SiteMessageFile& file) = 0;
  virtual void SetUnprocessed(SiteMessageFile& file) = 0;
  virtual void ClearMissing(SiteMessageFile& file) = 0;
  virtual void ClearSideLined(SiteMessageFile& file) = 0;
  virtual void ResetEvaluationPeriod(SiteMessageFile& file) = 0;
  // Reads the file into the advice list, keeping the notations the holder holds.
  virtual void MergeAdviceFile(SiteMessageFile& file, GatherNotationHolder& holder) = 0;
  // An action was being processed while the site was updated.
  virtual void SetProcessingAction() = 0;
};

struct GatherServices {
  GatherEvaluation* evaluation = nullptr;
  CpuBudget* budget = nullptr;
  GatherControl* control = nullptr;
  KintraGatherRecords* kintra = nullptr;
  // Null: the request engine.
  GatherTransport* transport = nullptr;
  GatherContent* content = nullptr;
};

// The stop reason of a connection that hung.
inline constexpr std::uint32_t kStopReasonFatalCommunicationError = 31;
