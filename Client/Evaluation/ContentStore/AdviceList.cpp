#include "Client/Evaluation/ContentStore/AdviceList.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "Client/Actions/Manager/ActionManagerPort.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceListMaker.h"
#include "Client/Evaluation/ContentStore/AdviceListPorts.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/BufferedNotationReference.h"
#include "Client/Evaluation/ContentStore/CachedNotation.h"
#include "Client/Evaluation/ContentStore/MessageCache.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageReference.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Client/UIChannel/Offers/Port/OfferManagerPort.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"
#include "Inspectors/Portable/Contexts/InspectorGroupData.h"

namespace {

AdviceList* gList = nullptr;
// Carried from a released list to the next, so that a count read before the release never
// matches one read after it.
std::uint32_t gChangeCountCarry = 0;
ActionManagerPort* gActionManager = nullptr;
OfferManagerPort* gOfferManager = nullptr;
RelevanceRecords* gRelevanceRecords = nullptr;
AdvicePoolIdle* gPoolIdle = nullptr;
CpuBudget* gCpuBudget = nullptr;
// Shared by every group look-up, so that the yield keeps its rhythm across calls.
std::uint32_t gGroupCandidateCount = 0;

constexpr std::uint32_t kReadChunk = 4096;
constexpr InspectionFingerprint kInvalidFingerprint = InspectionFingerprint::NotFingerprintable();
// The content bits that every reading takes from the message's headers.
constexpr MessageFlags kReadContentBits =
    kMessageLeaf | kMessageUrgent | kMessageMultiActionGroup | kMessageOffer | kMessageSuppressReporting;
// An action state that must hear of its relevance ending.
constexpr std::uint16_t kHandOverWhenFalse = 0x1000;
// The content kinds recorded in an action state, and the one that is an action.
constexpr std::uint16_t kKindAnalysisContent = 0x08;
constexpr std::uint16_t kKindAction = 0x10;
constexpr std::uint16_t kKindPlain = 0x20;
constexpr std::uint16_t kKindAnalysisRelated = 0x40;
constexpr std::uint16_t kKindAnalysisTemplate = 0x80;
// The action's last run ended with this status while waiting.
constexpr std::uint8_t kStatusWaitingGroupEnd = 220;

bool Inside(MessageLocation const& child, MessageLocation const& leader) {
  return child.RangeStart() >= leader.RangeStart() && child.RangeStart() < leader.RangeEnd() &&
         child.RangeEnd() >= leader.RangeStart() && child.RangeEnd() < leader.RangeEnd();
}

void Balance() {
  if (gCpuBudget != nullptr) gCpuBudget->Balance();
}

}  // namespace

AdviceList::~AdviceList() { m_entries.ReleaseAll(); }

AdviceList& AdviceList::TheAdviceList() {
  if (gList == nullptr) {
    gList = new AdviceList();
    gList->m_changeCount = gChangeCountCarry;
  }
  return *gList;
}

void AdviceList::ReleaseAll() {
  if (gList == nullptr) return;
  std::unique_ptr<AdviceList> const list(gList);
  gList = nullptr;
  list->m_entries.ReleaseAll();
  if (gActionManager != nullptr) gActionManager->ClearRelevantActionList();
  gChangeCountCarry = list->m_changeCount + 1;
}

void AdviceList::SetActionManager(ActionManagerPort* manager) { gActionManager = manager; }
void AdviceList::SetOfferManager(OfferManagerPort* manager) { gOfferManager = manager; }
void AdviceList::SetRelevanceRecords(RelevanceRecords* records) { gRelevanceRecords = records; }
RelevanceRecords* AdviceList::GetRelevanceRecords() { return gRelevanceRecords; }
void AdviceList::SetPoolIdle(AdvicePoolIdle* idle) { gPoolIdle = idle; }
void AdviceList::SetCpuBudget(CpuBudget* budget) { gCpuBudget = budget; }
ActionManagerPort* AdviceList::ActionManager() { return gActionManager; }

void AdviceList::Register(AdviceListReceiver* receiver) { m_receivers.push_back(receiver); }

void AdviceList::Unregister(AdviceListReceiver* receiver) {
  auto const found = std::find(m_receivers.begin(), m_receivers.end(), receiver);
  if (found != m_receivers.end()) m_receivers.erase(found);
}

void AdviceList::InterruptPoolIdle() {
  if (gPoolIdle == nullptr) return;
  gPoolIdle->StopIdle();
  gPoolIdle->StartIdle();
}

// ---------------------------------------------------------------------------------------------
// Filling

void AdviceList::NoteEntryOf(MessageFile const& file) {
  if (m_lastNoted == &file) return;
  m_filesWithEntries.insert(&file);
  m_lastNoted = &file;
}

std::uint32_t AdviceList::StartFile(MessageFile& file) {
  std::uint32_t const count = m_entries.Count();
  std::uint32_t first = file.FirstAdviceIndex();
  bool const kept = first < count && m_entries[first].File() == &file &&
                    (first == 0 || m_entries[first - 1].File() != &file);
  if (!kept) {
    first = count;
    if (m_filesWithEntries.count(&file) != 0) {
      for (std::uint32_t i = 0; i < count; ++i) {
        if (m_entries[i].File() == &file) {
          first = i;
          break;
        }
      }
    }
  }
  file.SetFirstAdviceIndex(first);
  return first;
}

void AdviceList::AdviceStart(MessageFile& file, std::uint32_t index, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                             std::uint32_t parentIndex, bool analysis, bool leaf, bool urgent,
                             InspectionFingerprint const& fingerprint, bool multiActionGroup, bool actionContent70,
                             std::uint64_t id, bool offer, bool suppressReporting, bool includeApplicability) {
  // Readers number a file's parts from the end of the list on; any other index would give the
  // entry another's parent.
  if (index != m_entries.Count()) throw AdviceIndexOutOfRange();
  // Noted first: a file noted without an entry costs a walk, one with an entry not noted would
  // be given the wrong first index.
  NoteEntryOf(file);
  MessageLocation& entry = m_entries.Add(&file, index - file.FirstAdviceIndex(), rangeStart, rangeEnd,
                                         index - parentIndex, fingerprint, id);
  MessageFlags flags = 0;
  if (analysis) flags |= kMessageAnalysis;
  if (leaf) flags |= kMessageLeaf;
  if (urgent) flags |= kMessageUrgent;
  if (multiActionGroup) flags |= kMessageMultiActionGroup;
  if (actionContent70) flags |= kMessageActionContent70;
  if (offer) flags |= kMessageOffer;
  if (suppressReporting) flags |= kMessageSuppressReporting;
  if (includeApplicability) flags |= kMessageIncludeApplicability;
  entry.PatchFlags(flags);
  ++m_changeCount;
}

void AdviceList::AdviceEnd(std::uint32_t index, std::uint32_t end, MessageFlags flags) {
  MessageLocation& entry = Entry(index);
  entry.SetRangeEnd(end);
  entry.PatchFlags(flags | kMessageComplete);
  AddRelevantAction(false, entry.Flag(kMessageRelevant), entry, index, false);
}

void AdviceList::AdviceTransferEnd(bool analysisRelated, bool analysisContent, bool analysisTemplate,
                                   bool actionContent, NotationHolder& holder, std::uint32_t index,
                                   std::uint32_t end) {
  MessageLocation& entry = Entry(index);
  entry.SetRangeEnd(end);
  bool const leader = IsMultiActionGroupLeader(index);
  MessageFlags const previous =
      holder.TransferNotation(*entry.File(), entry.Id(), entry.Ordinal(), entry.PersistentData(), leader);
  entry.PatchFlags((previous & ~kReadContentBits) | (entry.Flags() & kReadContentBits) | kMessageComplete);

  std::uint16_t kind = 0;
  {
    BufferedNotationReference notation(entry);
    std::uint16_t const bit = analysisRelated    ? kKindAnalysisRelated
                              : analysisContent  ? kKindAnalysisContent
                              : analysisTemplate ? kKindAnalysisTemplate
                              : actionContent    ? kKindAction
                                                 : kKindPlain;
    if ((notation->Action().StateFlags & bit) == 0) notation.Set().Action().StateFlags |= bit;
    kind = notation->Action().StateFlags;
  }
  if (analysisRelated && !entry.Flag(kMessageAnalysis)) entry.SetAnalysis(true);
  bool const notAnAction = !leader && (kind & ActionState::kContentKind) != 0 && (kind & kKindAction) == 0;
  AddRelevantAction(notAnAction, entry.Flag(kMessageRelevant), entry, index, false);
}

void AdviceList::RestoreAdvice(MessageFile& file, std::uint32_t ordinal, std::uint32_t rangeStart,
                               std::uint32_t rangeEnd, std::uint32_t parentOffset, MessageFlags flags,
                               InspectionFingerprint const& fingerprint, std::uint64_t id, bool notAnAction,
                               bool clearDateAnalyzed) {
  NoteEntryOf(file);
  MessageLocation& entry = m_entries.Add(&file, ordinal, rangeStart, rangeEnd, parentOffset, fingerprint, id);
  std::uint32_t const index = m_entries.Count() - 1;
  ++m_changeCount;
  entry.PatchFlags(flags | kMessageComplete);
  if (clearDateAnalyzed) entry.SetDateAnalyzed(Instant());
  AddRelevantAction(notAnAction && !IsMultiActionGroupLeader(index), entry.Flag(kMessageRelevant), entry, index,
                    false);
}

bool AdviceList::ReadAdviceFile(AdviceListReceiver& receiver) {
  MessageFile& file = *receiver.File();
  AdviceListMaker maker(receiver);
  bool opened = false;
  try {
    file.Open();
    opened = true;
    maker.Start();
    std::array<unsigned char, kReadChunk> chunk;
    FileReader reader(file.Path(), 0);
    // The reader fills the chunk unless it met the file's end: asking it again would only be
    // told so. A stop is still heard there, as it would be before that last read.
    bool atEnd = false;
    for (;;) {
      if (UIConnect::ProgressGetStopped()) {
        file.Close();
        return false;
      }
      if (atEnd) break;
      Buffer buffer(Data(chunk.data(), chunk.data() + chunk.size()));
      reader >> buffer;
      if (buffer.FilledLength() == 0) break;
      maker.Input().Receive(buffer.Filled());
      atEnd = buffer.FilledLength() < chunk.size();
    }
    maker.End();
    file.FileInSync();
    file.Close();
    return true;
  } catch (MessageFileError const&) {
    if (opened) file.Close();
    throw;
  } catch (...) {
    if (opened) file.Close();
    MessageStorePorts::Log("MFE: Turning " + DescribeStoreError(std::current_exception()) +
                           " into MessageFileError in ReadAdviceFile");
    throw MessageFileError(&file);
  }
}

// ---------------------------------------------------------------------------------------------
// Results

bool AdviceList::ApplyResult(MessageLocation& location, std::uint32_t index, bool relevant, bool targeted,
                             bool failed, bool expired, bool applicable, bool becameApplicable,
                             bool& relevanceChanged) {
  bool changed = false;
  if (expired != location.Flag(kMessageExpired)) {
    location.SetExpired(expired);
    changed = true;
  }
  if (relevant != location.Flag(kMessageRelevant)) {
    location.SetRelevant(relevant, index, MessageLocation::kEvaluated);
    if (!relevant) location.SetMarks(location.Marks() & ~kMarkRelevantActionListed);
    relevanceChanged = true;
    changed = true;
  }
  if (targeted != location.Flag(kMessageBeenTargeted)) {
    location.SetBeenTargeted();
    changed = true;
  }
  if (failed != location.Flag(kMessageFailed)) {
    location.SetFailed(failed);
    changed = true;
  }
  if (applicable != location.Flag(kMessageApplicable)) {
    location.SetApplicable(applicable);
    changed = true;
  }
  if (becameApplicable != location.Flag(kMessageBecameApplicable)) {
    location.SetBecameApplicable(becameApplicable);
    changed = true;
  }
  return changed;
}

void AdviceList::UpdateRelevance(MessageLocation& location, std::uint32_t index, GuardResult const& result,
                                 bool targeted, bool failed, bool expired, bool applicable, bool becameApplicable,
                                 bool updateGroupLeader) {
  UpdateOne(location, index, result, targeted, failed, expired, applicable, becameApplicable, updateGroupLeader);
}

void AdviceList::UpdateOne(MessageLocation& location, std::uint32_t index, GuardResult const& result, bool targeted,
                           bool failed, bool expired, bool applicable, bool becameApplicable,
                           bool updateGroupLeader) {
  bool relevanceChanged = false;
  if (ApplyResult(location, index, result.relevant, targeted, failed, expired, applicable, becameApplicable,
                  relevanceChanged))
    m_changed = true;
  if (location.Flag(kMessageActionContent70) && updateGroupLeader) {
    std::uint32_t const leaderIndex = GetMultiActionGroupLeaderIndex(index);
    if (gRelevanceRecords == nullptr) throw NoRelevanceRecords();
    MessageLocation& leader = Entry(leaderIndex);
    RelevanceRecordResult const record = gRelevanceRecords->RelevantMessage(leaderIndex, leader);
    if (record.clearChildApplicability) ClearAllChildApplicable(leaderIndex);
    UpdateOne(leader, leaderIndex, record.result, record.beenTargeted, record.failed, record.expired,
              record.applicable, record.becameApplicable, false);
  }
  AddRelevantAction(false, result.relevant, location, index, relevanceChanged);
  location.SetFingerprint(result.fingerprint);
}

void AdviceList::EasyBackgroundAdvice(MessageLocation& location, std::uint32_t index, bool relevant,
                                      InspectionFingerprint const& fingerprint, bool multiActionGroup,
                                      bool actionContent70, bool targeted, bool failed, bool expired,
                                      bool applicable, bool becameApplicable) {
  bool changed = false;
  bool relevanceChanged = false;
  if (multiActionGroup != location.Flag(kMessageMultiActionGroup)) {
    location.SetMultiActionGroup(multiActionGroup);
    changed = true;
  }
  if (actionContent70 != location.Flag(kMessageActionContent70)) {
    location.SetActionContent70(actionContent70);
    changed = true;
  }
  if (relevant != location.Flag(kMessageRelevant)) {
    location.SetRelevant(relevant, index, MessageLocation::kEvaluated);
    if (!relevant) location.SetMarks(location.Marks() & ~kMarkRelevantActionListed);
    relevanceChanged = true;
    changed = true;
  }
  if (targeted != location.Flag(kMessageBeenTargeted)) {
    location.SetBeenTargeted();
    changed = true;
  }
  if (failed != location.Flag(kMessageFailed)) {
    location.SetFailed(failed);
    changed = true;
  }
  if (expired != location.Flag(kMessageExpired)) {
    location.SetExpired(expired);
    changed = true;
  }
  if (applicable != location.Flag(kMessageApplicable)) {
    location.SetApplicable(applicable);
    changed = true;
  }
  if (becameApplicable != location.Flag(kMessageBecameApplicable)) {
    location.SetBecameApplicable(becameApplicable);
    changed = true;
  }
  if (changed) m_changed = true;
  AddRelevantAction(false, relevant, location, index, relevanceChanged);
  location.SetFingerprint(fingerprint);
}

void AdviceList::AddRelevantAction(bool notAnAction, bool relevant, MessageLocation& location, std::uint32_t index,
                                   bool relevanceChanged) {
  if (!location.Flag(kMessageComplete) || (location.Marks() & kMarkRelevantActionListed) != 0) return;
  if (location.File() == nullptr || !IsActionSite(*location.File())) return;
  bool const leader = IsMultiActionGroupLeader(index);
  if (!leader && notAnAction) {
    if (relevant) location.SetMarks(location.Marks() | kMarkRelevantActionListed);
    return;
  }
  if (location.Flag(kMessageOffer) && gOfferManager != nullptr)
    gOfferManager->AddOZKOffer(location, index, relevanceChanged);
  if (!relevant) {
    BufferedNotationReference notation(location);
    ActionState const& state = notation->Action();
    bool const handOver = (state.StateFlags & kHandOverWhenFalse) != 0 ||
                          (leader && location.Flag(kMessageHasBeenRelevant) &&
                           (state.LastActiveLineNumber != 0 ||
                            ((state.StateFlags & ActionState::kWaiting) != 0 && state.Status == kStatusWaitingGroupEnd)));
    if (!handOver) return;
  }
  if (location.Flag(kMessageLeaf) && location.Flag(kMessageMultiActionGroup)) {
    std::uint32_t leaderIndex = 0;
    try {
      leaderIndex = GetMultiActionGroupLeaderIndex(index);
    } catch (NoGroupLeader const&) {
      return;
    }
    MessageLocation& groupLeader = Entry(leaderIndex);
    if (gActionManager != nullptr) gActionManager->AddRelevantAction(groupLeader, leaderIndex, relevanceChanged);
    if (groupLeader.Flag(kMessageOffer) && gOfferManager != nullptr)
      gOfferManager->AddOZKOffer(groupLeader, leaderIndex, relevanceChanged);
    if (relevanceChanged && gActionManager != nullptr)
      gActionManager->PurgeActivationConstraintOptimization(groupLeader, leaderIndex);
    return;
  }
  if ((location.Flag(kMessageLeaf) || leader) && gActionManager != nullptr)
    gActionManager->AddRelevantAction(location, index, relevanceChanged);
}

void AdviceList::InvalidateFingerprints() {
  for (std::uint32_t i = 0; i < m_entries.Count(); ++i) m_entries[i].SetFingerprint(kInvalidFingerprint);
}

void AdviceList::MarkForAnalysis(std::uint32_t index) {
  if (index >= m_entries.Count()) return;
  MessageLocation& entry = m_entries[index];
  if (!entry.Flag(kMessageUserNotify)) entry.SetUserNotify(true);
}

void AdviceList::FlushDirty(Site const& site) {
  Balance();
  NotationFile::SetBufferedWrite(true);
  try {
    std::uint32_t seen = 0;
    for (std::uint32_t i = 0; i < m_entries.Count(); ++i) {
      MessageLocation& entry = m_entries[i];
      if (entry.File() == nullptr || SiteOf(*entry.File()) != &site) continue;
      if (entry.Notation() != nullptr && entry.Notation()->Dirty()) entry.Notation()->Flush();
      if (++seen % 8 == 0) Balance();
    }
  } catch (...) {
    NotationFile::SetBufferedWrite(false);
    throw;
  }
  NotationFile::SetBufferedWrite(false);
}

// ---------------------------------------------------------------------------------------------
// Removal

void AdviceList::Problematic(SiteMessageFile& siteFile, bool fromEvaluation) {
  auto* const file = dynamic_cast<MessageFile*>(&siteFile);
  if (file == nullptr || file->Missing()) return;
  UIConnect::MessageFileClosing(*file);
  file->SetFileMissing(true);
  std::uint32_t const count = m_entries.Count();
  std::uint32_t first = 0;
  while (first < count && m_entries[first].File() != file) ++first;
  if (first == count) return;
  NotationCache::TheNotationCache().ReleaseAll(*file);
  MessageCache::TheMessageCache().ReleaseAll(*file);
  std::uint32_t end = first;
  while (end < count && m_entries[end].File() == file) ++end;
  UIConnect::RemoveAdviceIndices(first, end);
  // A receiver may unregister while being told; tell a copy of the list.
  std::vector<AdviceListReceiver*> const receivers = m_receivers;
  for (AdviceListReceiver* receiver : receivers) receiver->AdjustIndices(first, end, fromEvaluation);
  for (std::uint32_t i = first; i < end; ++i) m_entries[i].ReleaseCached();
  std::uint32_t const removed = end - first;
  bool more = false;
  for (std::uint32_t i = end; i < count; ++i) {
    more = more || m_entries[i].File() == file;
    m_entries[i].Transfer(m_entries[i - removed]);
  }
  m_entries.Release(removed);
  if (!more) {
    m_filesWithEntries.erase(file);
    if (m_lastNoted == file) m_lastNoted = nullptr;
  }
  ++m_changeCount;
  m_changed = true;
}

// ---------------------------------------------------------------------------------------------
// Queries

bool AdviceList::FilesMissing() const {
  for (Site* site = Site::m_list; site != nullptr; site = site->Next())
    if (site->FileMissingCount() != 0) return true;
  return false;
}

bool AdviceList::IsMultiActionGroupLeader(std::uint32_t index) const {
  if (index >= m_entries.Count()) return false;
  MessageLocation const& entry = m_entries[index];
  std::uint32_t const offset = entry.ParentOffset();
  if (!entry.Flag(kMessageMultiActionGroup) || offset == 0 || offset > index) return false;
  return !m_entries[index - offset].Flag(kMessageMultiActionGroup);
}

bool AdviceList::IsSubAction(std::uint32_t index) const {
  if (index >= m_entries.Count()) return false;
  MessageLocation const& entry = m_entries[index];
  std::uint32_t const offset = entry.ParentOffset();
  if (!entry.Flag(kMessageMultiActionGroup) || offset == 0 || offset > index) return false;
  return m_entries[index - offset].Flag(kMessageMultiActionGroup);
}

std::uint32_t AdviceList::GetMultiActionGroupLeaderIndex(std::uint32_t index) const {
  if (index == 0 || index >= m_entries.Count()) throw NoGroupLeader();
  MessageLocation const* entry = &m_entries[index];
  if (!entry->Flag(kMessageMultiActionGroup) || entry->ParentOffset() == 0 || entry->ParentOffset() > index)
    throw NoGroupLeader();
  // Each step goes to a lower index, so the walk ends.
  for (;;) {
    std::uint32_t const offset = entry->ParentOffset();
    if (offset == 0 || offset > index) return index;
    MessageLocation const& parent = m_entries[index - offset];
    if (!parent.Flag(kMessageMultiActionGroup)) return index;
    index -= offset;
    entry = &parent;
  }
}

MessageLocation& AdviceList::GetMultiActionGroupLeader(std::uint32_t index) {
  return m_entries[GetMultiActionGroupLeaderIndex(index)];
}

bool AdviceList::IsLeafOrGroupLeader(MessageLocation const& location, std::uint32_t index) const {
  return location.Flag(kMessageLeaf) || IsMultiActionGroupLeader(index);
}

bool AdviceList::IsLeafOrGroupLeader(std::uint32_t index) const {
  return index < m_entries.Count() && IsLeafOrGroupLeader(m_entries[index], index);
}

template <typename Visit>
void AdviceList::ForEachChild(std::uint32_t leader, Visit visit) const {
  if (leader >= m_entries.Count()) return;
  MessageLocation const& group = m_entries[leader];
  for (std::uint32_t i = leader + 1; i < m_entries.Count(); ++i) {
    MessageLocation const& child = m_entries[i];
    if (!Inside(child, group)) return;
    if (!visit(i, child)) return;
  }
}

namespace {
constexpr MessageFlags kCountedChild = kMessageLeaf | kMessageIncludeApplicability;
bool Has(MessageLocation const& location, MessageFlags bits) { return (location.Flags() & bits) == bits; }
}  // namespace

bool AdviceList::ChildApplicabilitySatisfied(std::uint32_t leader) const {
  bool counted = false;
  bool satisfied = false;
  ForEachChild(leader, [&](std::uint32_t, MessageLocation const& child) {
    if (!Has(child, kCountedChild)) return true;
    counted = true;
    if (child.Flag(kMessageApplicable)) satisfied = true;
    return !satisfied;
  });
  return satisfied || !counted;
}

bool AdviceList::ChildApplicabilityBecameSatisfied(std::uint32_t leader) const {
  bool counted = false;
  bool satisfied = false;
  ForEachChild(leader, [&](std::uint32_t, MessageLocation const& child) {
    if (!Has(child, kCountedChild)) return true;
    counted = true;
    if (Has(child, kMessageApplicable | kMessageBecameApplicable)) satisfied = true;
    return !satisfied;
  });
  return satisfied || !counted;
}

bool AdviceList::AnyChildFailed(std::uint32_t leader) const {
  bool failed = false;
  ForEachChild(leader, [&](std::uint32_t, MessageLocation const& child) {
    failed = Has(child, kMessageLeaf | kMessageFailed | kMessageFailedValid);
    return !failed;
  });
  return failed;
}

void AdviceList::ClearAllChildApplicable(std::uint32_t leader) {
  ForEachChild(leader, [&](std::uint32_t i, MessageLocation const&) {
    MessageLocation& child = m_entries[i];
    if (!child.Flag(kMessageLeaf)) return true;
    if (child.Flag(kMessageBecameApplicable)) child.SetBecameApplicable(false);
    if (child.Flag(kMessageApplicable)) child.SetApplicable(false);
    return true;
  });
}

void AdviceList::ClearAllChildBecameApplicable(std::uint32_t leader) {
  ForEachChild(leader, [&](std::uint32_t i, MessageLocation const& child) {
    if (Has(child, kMessageLeaf | kMessageBecameApplicable)) m_entries[i].SetBecameApplicable(false);
    return true;
  });
}

void AdviceList::ClearAllChildFailedValid(std::uint32_t leader) {
  ForEachChild(leader, [&](std::uint32_t i, MessageLocation const& child) {
    if (Has(child, kMessageLeaf | kMessageFailedValid)) m_entries[i].SetFailedValid(false);
    return true;
  });
}

// Asked for nearly every entry of every pass, and mostly of the same site. The answer depends
// only on the object's address and its dynamic type, so both are compared with the last ones.
Site const* AdviceList::SiteOf(MessageFile const& file) {
  thread_local MessageFileSite const* lastSite = nullptr;
  thread_local std::type_info const* lastType = nullptr;
  thread_local Site const* lastAnswer = nullptr;
  MessageFileSite const& site = file.Site();
  std::type_info const& type = typeid(site);
  if (&site != lastSite || &type != lastType) {
    lastAnswer = dynamic_cast<Site const*>(&site);
    lastSite = &site;
    lastType = &type;
  }
  return lastAnswer;
}

bool AdviceList::IsActionSite(MessageFile const& file) {
  Site const* const site = SiteOf(file);
  return site != nullptr && site->Type().IsAction();
}

bool AdviceList::GroupCandidate(std::uint32_t index, std::uint64_t id, URL const& siteURL, bool& matched) const {
  matched = false;
  MessageLocation const& entry = m_entries[index];
  if (!Has(entry, kMessageLeaf | kMessageComplete) || entry.File() == nullptr) return false;
  Site const* const site = SiteOf(*entry.File());
  if (site == nullptr || !(site->Type().IsAction() || site->Type().IsCustom())) return false;
  matched = entry.Id() == id && SameSiteURL(site->GetURL(), siteURL);
  return true;
}

bool AdviceList::GetGroupFromId(std::uint64_t id, URL const& siteURL, InspectorGroupData* out,
                                std::function<void()> const& yield) const {
  if (out == nullptr) return false;
  std::uint32_t const count = m_entries.Count();
  auto found = [&](std::uint32_t index) {
    out->member = m_entries[index].Flag(kMessageRelevant);
    out->id = id;
    m_lastIndex = index;
    m_lastId = id;
    return true;
  };
  bool matched = false;
  if (m_lastIndex < count && m_lastId == id && GroupCandidate(m_lastIndex, id, siteURL, matched) && matched)
    return found(m_lastIndex);
  auto candidate = [&](std::uint32_t index) {
    if (!GroupCandidate(index, id, siteURL, matched)) return false;
    if (gGroupCandidateCount >= 11) {
      gGroupCandidateCount = 0;
      if (yield) yield();
    } else {
      ++gGroupCandidateCount;
    }
    return matched;
  };
  for (std::uint32_t i = std::min(count, m_currentEvaluationIndex); i > 0; --i)
    if (candidate(i - 1)) return found(i - 1);
  for (std::uint32_t i = m_currentEvaluationIndex; i < count; ++i)
    if (candidate(i)) return found(i);
  return false;
}

std::uint32_t AdviceList::EvaluateCorvaneRelevance(URL const& siteURL, std::uint64_t id) {
  std::uint32_t const count = m_entries.Count();
  Site* const site = id == 0 ? nullptr : Site::FindSite(siteURL);
  if (site == nullptr || count == 0) return count;
  for (std::uint32_t i = 0; i < count; ++i) {
    MessageLocation& entry = m_entries[i];
    if (entry.Id() != id || entry.File() == nullptr || SiteOf(*entry.File()) != site || !IsLeafOrGroupLeader(entry, i))
      continue;
    // The timer keeps a view of its text until it ends.
    std::string const idText = std::to_string(id);
    try {
      ClientContentEvaluationTimer const timer("Verify Corvane Relevance", idText);
      if (gRelevanceRecords == nullptr) throw NoRelevanceRecords();
      RelevanceRecordResult const record = gRelevanceRecords->RelevantMessage(i, entry);
      UpdateRelevance(entry, i, record.result, record.beenTargeted, record.failed, record.expired, record.applicable,
                      record.becameApplicable, record.subAction);
      return i;
    } catch (MessageFileError const& error) {
      MessageFile* const failed = error.File() != nullptr ? error.File() : entry.File();
      MessageStorePorts::Log("AdviceList::EvaluateCorvaneRelevance Problematic file " +
                             std::string(AsStringView(failed->Location().Name().Ref())) + " corvane " + std::to_string(id));
      Problematic(*failed, false);
      return m_entries.Count();
    } catch (ControlAction const&) {
      return m_entries.Count();
    }
  }
  return count;
}

std::uint32_t AdviceList::EvaluateCorvaneRelevance(Site const* site, std::uint64_t id, bool& tryDelayPresent,
                                                   bool& runToCompletion, bool& continueOnError) {
  tryDelayPresent = runToCompletion = continueOnError = false;
  std::uint32_t const count = m_entries.Count();
  if (site == nullptr || id == 0 || count == 0) return count;
  for (std::uint32_t i = 0; i < count; ++i) {
    MessageLocation& entry = m_entries[i];
    if (entry.Id() != id || !entry.Flag(kMessageComplete) || entry.File() == nullptr ||
        SiteOf(*entry.File()) != site || !IsLeafOrGroupLeader(entry, i))
      continue;
    // The timer keeps a view of its text until it ends.
    std::string const idText = std::to_string(id);
    try {
      ClientContentEvaluationTimer const timer("Verify Corvane Relevance", idText);
      if (gRelevanceRecords == nullptr) throw NoRelevanceRecords();
      RelevanceRecordResult const record = gRelevanceRecords->RelevantMessage(i, entry);
      UpdateRelevance(entry, i, record.result, record.beenTargeted, record.failed, record.expired, record.applicable,
                      record.becameApplicable, record.subAction);
      tryDelayPresent = record.tryDelayPresent;
      runToCompletion = record.runToCompletion;
      continueOnError = record.continueOnError;
      return i;
    } catch (MessageFileError const& error) {
      MessageFile* const failed = error.File() != nullptr ? error.File() : entry.File();
      MessageStorePorts::Log("AdviceList::EvaluateCorvaneRelevance by id Problematic file " +
                             std::string(AsStringView(failed->Location().Name().Ref())) + " corvane " + std::to_string(id));
      Problematic(*failed, false);
      return m_entries.Count();
    } catch (ControlAction const&) {
      return m_entries.Count();
    }
  }
  return count;
}

void AdviceList::SetInDisplay(std::uint32_t index, bool value) {
  MessageLocation& entry = Entry(index);
  entry.SetMarks(value ? entry.Marks() | kMarkInDisplay : entry.Marks() & ~kMarkInDisplay);
}

std::string AdviceList::GetWindowTitle(std::uint32_t index) {
  MessageReference const message(Entry(index));
  return std::string(message->Get().Subject());
}

bool AdviceList::ContextFilesMissing() { return TheAdviceList().FilesMissing(); }
bool AdviceList::ContextGetEvaluatingCorvaneRelevance() { return TheAdviceList().EvaluatingCorvaneRelevance(); }
std::uint32_t AdviceList::ContextGetChangeCount() { return TheAdviceList().ChangeCount(); }

bool AdviceList::ContextGetGroupFromId(std::uint64_t id, std::string_view siteURL, InspectorGroupData* data) {
  try {
    URL const url(ConstData(reinterpret_cast<unsigned char const*>(siteURL.data()), siteURL.size()));
    return TheAdviceList().GetGroupFromId(id, url, data, [] {
      if (gCpuBudget != nullptr) gCpuBudget->Balance();
    });
  } catch (ControlAction const&) {
    throw;
  } catch (...) {
    return false;
  }
}
