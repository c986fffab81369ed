// Message files evaluated as background evaluation reads them, and each message again on its
// own. The bytes become a file whose parts are first made into advice entries; the evaluating
// reader then walks the same bytes, and every entry's relevance record reads its own part. Every
// failure must be one the walker handles (the file ends early or is found broken), and no entry
// may end up relevant below a part that is not.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Manager/ActionEvaluationPort.h"
#include "Client/Actions/Scripts/SubsequentRelevancePort.h"
#include "Client/Evaluation/Background/EasyBackgroundReceiver.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/Background/RelevantMessage.h"
#include "Client/Evaluation/Background/ResumeState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListMaker.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Sites/Store/MessageFileSite.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"
#include "Core/Overflow.h"
#include "Files/SystemRoot.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzMessageFileSite.h"
#include "fuzz/FuzzTemporaryFile.h"

namespace {

using FuzzSite = fuzz::MessageFileOnlySite;

// Storage that keeps nothing: Read leaves the caller's notation as it was, Write drops its
// argument and the count stays 0. No notation passes from one input to the next.
class Notations : public NotationStorage {
 public:
  void Read(std::uint32_t, Notation&) override {}
  void Write(std::uint32_t, Notation const&) override {}
  std::uint32_t NotationCount() const override { return 0; }
  void DiscardNotations() override {}
  void KeepNotationsInSiteStore() override {}
  void Close() override {}
};
// Reports that no stored notations exist and hands out a new empty storage on each Open.
class NotationFactory : public NotationStorageFactory {
 public:
  bool Find(FileLocation const&) const override { return false; }
  std::unique_ptr<NotationStorage> Open(MessageFile&, FileLocation const&) override {
    return std::make_unique<Notations>();
  }
};

// Stands in for the services that evaluation asks about actions, offers, registration and
// subsequent relevance. The answers are constants or depend on the argument alone, so an input
// evaluates the same way each time. The constructor registers raw pointers to this object, which
// must therefore outlive every evaluation.
class Services : public ActionEvaluationPort,
                 public OfferModePort,
                 public RegistrationPort,
                 public SubsequentRelevancePort {
 public:
  Services() {
    // The reader asks the options whether files may be side-lined.
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-fuzz-root.XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the pattern has to be writable and holds
    // the real path only after the call.
    fuzz::Check(::mkdtemp(pattern.data()) != nullptr, "a private root for the settings");
    root = pattern;
    // The root is switched before the stores are built and the options marked for reload, so
    // neither step runs under the previous root.
    SystemRoot::Reset(root);
    stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    EvaluationServices::SetActionManager(this);
    EvaluationServices::SetOfferMode(this);
    EvaluationServices::SetRegistration(this);
    EvaluationServices::SetSubsequentRelevance(this);
    MessageStorePorts::SetNotationStorage(&notations);
  }
  bool GetActionOfInterestIndex(std::uint32_t&) const override { return false; }
  std::uint32_t CreateDeleteCount() const override { return 0; }
  bool IsActiveAction() const override { return false; }
  TimeInterval TryDelay(std::string_view text) const override {
    // One second per character, so "abc" gives three seconds. The input can vary the delay without
    // the text having to be a valid one.
    return TimeInterval::FromSeconds(static_cast<std::int64_t>(text.size()));
  }
  bool Version3Mode() const override { return false; }
  Instant GetApparentServerDate() const override { return Instant(); }
  // A text of odd length counts as expired, so both outcomes are easy for the input to reach: five
  // characters are expired, four or none are not.
  bool IsExpired(std::string_view endTime, bool) const override { return endTime.size() % 2 == 1; }
  bool IsDynamicDownloadsCompatible() const override { return true; }
  int DetermineSubsequentRelevanceState(std::string_view text) const override {
    // The match is exact, including letter case; another text gives 0.
    return text == "Targeting" ? 2 : text == "Expiration" ? 3 : text == "Failure" ? 4 : text == "Applicability" ? 1 : 0;
  }
  ~Services() {
    // Members are destroyed after this body has run, so the stores are released by hand before
    // their folder is removed. The error code form of remove_all reports a failed removal without
    // throwing from the destructor.
    stores.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  // Registered by address in the constructor, so it must live as long as this object.
  NotationFactory notations;
  std::string root;
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> stores;
};

// Makes an entry where each part's body starts and completes it where the part ends.
class EntryMaker : public AdviceListReceiver {
 public:
  EntryMaker(AdviceList& list, MessageFile& file) : AdviceListReceiver(list, file) {}
  // Sends the content type to its own field reader and leaves other fields to the base class. The
  // comparison is exact, so a name in another letter case goes to the base class.
  DataReceiver& StartField(unsigned long long position, ConstData name) override {
    if (name.AsStringView() == "content-type") return ContentTypeField();
    return AdviceListReceiver::StartField(position, name);
  }
  LineReceiver& StartBody(unsigned long long position) override {
    LineReceiver& body = AdviceListReceiver::StartBody(position);
    // Both positions are narrowed to 32 bits below. Throwing here makes the caller drop the input
    // instead of recording a wrapped offset.
    if (PartStart() > 0xffffffffu || position > 0xffffffffu) throw RequiredValueWouldOverflow();
    List().AdviceStart(*File(), AdviceListIndex(), static_cast<std::uint32_t>(PartStart()),
                       static_cast<std::uint32_t>(position), ParentAdviceListIndex(), AnalysisType(), Leaf(), false,
                       InspectionFingerprint::NotFingerprintable(), false, false, 0, false, false, true);
    return body;
  }
  void ReceiveEnd(unsigned long long position) override {
    AdviceListReceiver::ReceiveEnd(position);
    // The entry's present flags are passed back with its end position, so what was noted while the
    // part was read is kept.
    MessageLocation& entry = List().Entry(AdviceListIndex());
    List().AdviceEnd(AdviceListIndex(), static_cast<std::uint32_t>(position), entry.Flags());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 32 * 1024)) return 0;
  // Built on the first input within the cap and kept for later ones, so the registered pointers
  // stay valid and the private root is made once per process.
  static Services services;
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(input.TakeByte() % 4);
  ConstData const text = input.Rest();
  FuzzSite site;
  // The bytes go to a real file because the relevance records at the end read their parts through
  // the entry, not from the buffer in memory.
  auto* const file = new MessageFile(site, fuzz::TemporaryFile::The().Write(text));
  AdviceList list;
  try {
    // This first walk takes the text whole and must finish before evaluation, which works on the
    // entries it leaves in the list.
    EntryMaker maker(list, *file);
    AdviceListMaker pipeline(maker);
    pipeline.Start();
    pipeline.Input().Receive(text);
    pipeline.End();
  } catch (...) {
    // The file is no message file: nothing to evaluate.
    return 0;
  }
  // A new state for each input, so evaluation does not resume from where an earlier file stopped.
  ResumeState resume;
  {
    // Shares the list filled by the first walk, so relevance is recorded on those same entries and
    // can be checked after this scope ends.
    EasyBackgroundReceiver receiver(list, resume);
    AdviceListMaker pipeline(receiver);
    // A static call, not tied to this receiver, so it is repeated for each input to keep the times
    // of the previous one from carrying over.
    EasyBackgroundReceiver::ResetEvaluationTimes(TimeInterval(), TimeInterval::FromSeconds(1), TimeInterval());
    try {
      pipeline.StartFile(*file);
      // The seed decides the cuts, so lines and headers may be split between two Receive calls.
      for (ConstData piece : fuzz::Pieces(text, seed)) pipeline.Input().Receive(piece);
      // The two exceptions caught below end the walk early but not the test: entries evaluated up
      // to then keep their flags and are still checked. Other exceptions escape.
      pipeline.End();
    } catch (SkipMessageFile const&) {
    } catch (MessageFileError const&) {
    }
  }
  for (std::uint32_t i = 0; i < list.EntryCount(); ++i) {
    MessageLocation const& entry = list.Entry(i);
    // ParentOffset counts back, so entry 4 with offset 3 is compared with entry 1. Parts without a
    // parent have nothing to compare, and multi-action groups and entries flagged
    // kMessageActionContent70 may be relevant below an irrelevant part.
    if (entry.ParentOffset() != 0 && entry.Flag(kMessageRelevant) && !entry.Flag(kMessageMultiActionGroup))
      fuzz::Check(list.Entry(i - entry.ParentOffset()).Flag(kMessageRelevant) || entry.Flag(kMessageActionContent70),
                  "a message is relevant below a part that is not");
  }
  for (std::uint32_t i = 0; i < list.EntryCount(); ++i) {
    // The try is inside the loop, so one part that cannot be read does not keep the later ones
    // from being tested.
    try {
      RelevantMessage const record(list, i, list.Entry(i));
      // A record must either have stopped reading or have no body offset yet. keepReading still
      // true with a bodyOffset of 120 would mean that it met the body and went on.
      fuzz::Check(!record.keepReading || record.bodyOffset == 0, "a record read past its own part's header");
    } catch (MessageFileError const&) {
    }
  }
  return 0;
}
