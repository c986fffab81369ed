#pragma once
// The agent's one table of every content message of every subscribed site, in file order, with
// each message's relevance state. Evaluation, the action and offer managers, the inspectors and
// the user interface name messages by their index in it (the advice index), which changes only
// when the entries of an earlier file are removed; every holder of indices registers and is told.
// Entries never move in memory while the list grows. A process-wide singleton, main thread only.

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Store/SitePorts.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/ExtensibleArray.h"
#include "Network/URL/URL.h"

class ActionManagerPort;
class AdvicePoolIdle;
class AdviceListReceiver;
class CpuBudget;
class NotationHolder;
class OfferManagerPort;
class RelevanceRecords;
class Site;
struct InspectorGroupData;

// The entry is no part of a multiple-action group, or its chain of parents is broken.
class NoGroupLeader : public DebuggableException {};
// An advice index beyond the end of the list.
class AdviceIndexOutOfRange : public DebuggableException {};

class AdviceList : public SiteAdviceList, public MessageStoreAdviceList {
 public:
  static constexpr std::uint32_t kNoEvaluation = 0xffffffff;

  AdviceList() = default;
  // Destroys every entry, releasing its cached summary and notation.
  ~AdviceList() override;

  static AdviceList& TheAdviceList();
  // Destroys the singleton: the action manager forgets its relevant actions, the change count
  // moves on, and the next TheAdviceList makes a new empty list.
  static void ReleaseAll();

  // Start-up installs the managers and evaluation pieces; null uninstalls. Until the managers
  // are installed nothing is handed over; without relevance records a group leader cannot be
  // evaluated (NoRelevanceRecords).
  static void SetActionManager(ActionManagerPort* manager);
  static void SetOfferManager(OfferManagerPort* manager);
  static void SetRelevanceRecords(RelevanceRecords* records);
  // Null until the evaluation manager installs them.
  static RelevanceRecords* GetRelevanceRecords();
  static void SetPoolIdle(AdvicePoolIdle* idle);
  // Long walks give way to it between steps; without one nothing gives way.
  static void SetCpuBudget(CpuBudget* budget);
  static ActionManagerPort* ActionManager();

  void Register(AdviceListReceiver* receiver);
  void Unregister(AdviceListReceiver* receiver);

  // ---- Filling
  // The file's first entry, or the entry count when it has none; kept in the file.
  std::uint32_t StartFile(MessageFile& file);
  void AdviceStart(MessageFile& file, std::uint32_t index, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                   std::uint32_t parentIndex, bool analysis, bool leaf, bool urgent,
                   InspectionFingerprint const& fingerprint, bool multiActionGroup, bool actionContent70,
                   std::uint64_t id, bool offer, bool suppressReporting, bool includeApplicability);
  void AdviceEnd(std::uint32_t index, std::uint32_t end, MessageFlags flags);
  // Completes an entry of re-read content, taking over the previous state of its id.
  void AdviceTransferEnd(bool analysisRelated, bool analysisContent, bool analysisTemplate, bool actionContent,
                         NotationHolder& holder, std::uint32_t index, std::uint32_t end);
  void RestoreAdvice(MessageFile& file, std::uint32_t ordinal, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                     std::uint32_t parentOffset, MessageFlags flags, InspectionFingerprint const& fingerprint,
                     std::uint64_t id, bool notAnAction, bool clearDateAnalyzed);
  // Reads the receiver's file through it in chunks; false when a stop was requested between
  // chunks. Any failure is logged and thrown as MessageFileError for the file.
  bool ReadAdviceFile(AdviceListReceiver& receiver);

  // ---- Results
  void UpdateRelevance(MessageLocation& location, std::uint32_t index, GuardResult const& result, bool targeted,
                       bool failed, bool expired, bool applicable, bool becameApplicable, bool updateGroupLeader);
  void EasyBackgroundAdvice(MessageLocation& location, std::uint32_t index, bool relevant,
                            InspectionFingerprint const& fingerprint, bool multiActionGroup, bool actionContent70,
                            bool targeted, bool failed, bool expired, bool applicable, bool becameApplicable);
  void AddRelevantAction(bool notAnAction, bool relevant, MessageLocation& location, std::uint32_t index,
                         bool relevanceChanged);
  void InvalidateFingerprints();
  void MarkForAnalysis(std::uint32_t index);
  void FlushDirty(Site const& site);

  // ---- Removal
  // Removes the file's entries and marks it missing; every receiver is renumbered.
  void Problematic(SiteMessageFile& file, bool fromEvaluation) override;

  // ---- Queries
  std::uint32_t EntryCount() const override { return m_entries.Count(); }
  // AdviceIndexOutOfRange beyond the end. In the header, and final, so that the walks over every
  // entry in each pass make no call for it.
  MessageLocation& Entry(std::uint32_t index) final {
    if (index >= m_entries.Count()) throw AdviceIndexOutOfRange();
    return m_entries[index];
  }
  MessageLocation const& Entry(std::uint32_t index) const {
    if (index >= m_entries.Count()) throw AdviceIndexOutOfRange();
    return m_entries[index];
  }
  bool FilesMissing() const;
  bool IsMultiActionGroupLeader(std::uint32_t index) const override;
  bool IsSubAction(std::uint32_t index) const;
  std::uint32_t GetMultiActionGroupLeaderIndex(std::uint32_t index) const;
  MessageLocation& GetMultiActionGroupLeader(std::uint32_t index);
  bool IsLeafOrGroupLeader(MessageLocation const& location, std::uint32_t index) const;
  bool IsLeafOrGroupLeader(std::uint32_t index) const override;
  bool ChildApplicabilitySatisfied(std::uint32_t leader) const;
  bool ChildApplicabilityBecameSatisfied(std::uint32_t leader) const;
  bool AnyChildFailed(std::uint32_t leader) const;
  void ClearAllChildApplicable(std::uint32_t leader);
  void ClearAllChildBecameApplicable(std::uint32_t leader);
  void ClearAllChildFailedValid(std::uint32_t leader);
  // Finds the computer-group message of that id in the site of that URL, searching outward from
  // the message being evaluated; `yield` runs once every 12 candidates.
  bool GetGroupFromId(std::uint64_t id, URL const& siteURL, InspectorGroupData* out,
                      std::function<void()> const& yield) const;
  // Re-evaluate one message now; the entry's index, or the entry count when nothing was
  // evaluated.
  std::uint32_t EvaluateCorvaneRelevance(URL const& siteURL, std::uint64_t id);
  std::uint32_t EvaluateCorvaneRelevance(Site const* site, std::uint64_t id, bool& tryDelayPresent,
                                         bool& runToCompletion, bool& continueOnError);

  void SetUserRead(std::uint32_t index, bool value) { Entry(index).SetUserRead(value); }
  void SetUserNotify(std::uint32_t index, bool value) { Entry(index).SetUserNotify(value); }
  void SetAnalysis(std::uint32_t index, bool value) { Entry(index).SetAnalysis(value); }
  void SetInTrash(std::uint32_t index, bool value, bool unused) { Entry(index).SetInTrash(value, unused); }
  void SetInDisplay(std::uint32_t index, bool value);
  // The entry's subject from the header cache; empty when it has none.
  std::string GetWindowTitle(std::uint32_t index);

  bool Changed() const { return m_changed; }
  void SetChanged(bool changed) { m_changed = changed; }
  std::uint32_t CurrentEvaluationIndex() const { return m_currentEvaluationIndex; }
  void SetCurrentEvaluationIndex(std::uint32_t index) { m_currentEvaluationIndex = index; }
  std::uint32_t ChangeCount() const { return m_changeCount; }
  bool EvaluatingCorvaneRelevance() const { return m_evaluatingCorvaneRelevance; }
  void SetEvaluatingCorvaneRelevance(bool value) { m_evaluatingCorvaneRelevance = value; }
  std::vector<AdviceListReceiver*> const& Receivers() const { return m_receivers; }
  // A removal hit a reading receiver's indices outside evaluation: the pool's idle work starts over.
  void InterruptPoolIdle();

  // The inspector context's entries, over the singleton.
  static bool ContextFilesMissing();
  static bool ContextGetEvaluatingCorvaneRelevance();
  static std::uint32_t ContextGetChangeCount();
  static bool ContextGetGroupFromId(std::uint64_t id, std::string_view siteURL, InspectorGroupData* data);

  // The file's site is the master action site, an operator site or the mailbox site.
  static bool IsActionSite(MessageFile const& file);
  static Site const* SiteOf(MessageFile const& file);

 private:
  // The entry's state changed with its setters; steps 1 to 7 of a relevance update.
  bool ApplyResult(MessageLocation& location, std::uint32_t index, bool relevant, bool targeted, bool failed,
                   bool expired, bool applicable, bool becameApplicable, bool& relevanceChanged);
  void UpdateOne(MessageLocation& location, std::uint32_t index, GuardResult const& result, bool targeted,
                 bool failed, bool expired, bool applicable, bool becameApplicable, bool updateGroupLeader);
  template <typename Visit>
  void ForEachChild(std::uint32_t leader, Visit visit) const;
  bool GroupCandidate(std::uint32_t index, std::uint64_t id, URL const& siteURL, bool& matched) const;

  // Notes that the file has entries, so that starting a file that has none needs no walk of
  // the whole list.
  void NoteEntryOf(MessageFile const& file);

  ExtensibleArray<MessageLocation, 20> m_entries;
  // Every file with at least one entry; a file outside it has none.
  std::unordered_set<MessageFile const*> m_filesWithEntries;
  MessageFile const* m_lastNoted = nullptr;
  bool m_changed = false;
  std::uint32_t m_currentEvaluationIndex = kNoEvaluation;
  std::uint32_t m_changeCount = 0;
  bool m_evaluatingCorvaneRelevance = true;
  std::vector<AdviceListReceiver*> m_receivers;
  mutable std::uint32_t m_lastIndex = kNoEvaluation;
  mutable std::uint64_t m_lastId = 0;
};
