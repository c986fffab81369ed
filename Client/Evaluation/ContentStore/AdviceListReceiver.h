#pragma once
// The walk over a message file that also keeps the advice indices of the part being read, its
// parent and the file's first entry, so that readers derived from it can create or update the
// parts' advice entries. It registers with the advice list, which renumbers its indices when an
// earlier file's entries go and marks it invalid when an index of its own goes; an invalid
// receiver leaves the list alone until its next Reset. Main thread only.

#include <cstdint>
#include <utility>

#include "Client/Evaluation/ContentStore/DigestReceiver.h"
#include "Core/Stopwatch.h"
#include "Core/Time.h"

class AdviceList;
class InspectorContext;
class MessageFile;

class AdviceListReceiver : public DigestReceiver {
 public:
  AdviceListReceiver(AdviceList& list, MessageFile& file);
  explicit AdviceListReceiver(AdviceList& list);
  ~AdviceListReceiver() override;

  void Start(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;
  void Reset() override;

  virtual void StartFile(MessageFile& file);
  virtual void EndFile() {}
  virtual void ReleaseAll() { m_invalid = true; }
  virtual void Commit() {}
  virtual void ClearCaches(bool) {}
  virtual bool GetEligible() const { return false; }
  virtual void PrepareForOptimizations() {}

  MessageFile* File() const { return m_file; }
  AdviceList& List() const { return *m_list; }
  std::uint32_t AdviceListIndex() const { return m_currentIndex; }
  std::uint32_t ParentAdviceListIndex() const { return m_parentIndex; }
  std::uint32_t FirstIndex() const { return m_firstIndex; }
  std::uint32_t OpenContainerIndex() const { return m_openContainerIndex; }
  std::int32_t PassCount() const { return m_passCount; }
  std::uint32_t StartedCount() const { return m_startedCount; }
  bool Invalid() const { return m_invalid; }
  bool TopLevel() const { return m_currentIndex == m_parentIndex; }

  // True for a top-level part, else the parent entry's Relevant bit.
  bool ParentIsRelevant() const;
  // Both false for a top-level part, else the parent entry's MultiActionGroup and
  // ActionContent70 bits.
  void GetParentAttributes(bool& multiActionGroup, bool& actionContent70) const;
  // The list removed its entries [from, to).
  void AdjustIndices(std::uint32_t from, std::uint32_t to, bool fromEvaluation);

  // Decimal digits from the start up to the first other byte; 0 when there are none or the
  // value exceeds 255.
  static std::uint8_t ConstDataToUint8(ConstData text);
  // Decimal digits with spaces anywhere; any other byte, no digit or a value beyond 32 bits
  // gives 0.
  static std::uint32_t ConstDataToUint32(ConstData text);
  // The floor of a / b with the remainder that goes with it; b must be positive.
  static std::pair<std::int64_t, TimeInterval> tfloor(TimeInterval a, TimeInterval b);

  // The agent's inspector context, set when the context is made.
  static InspectorContext* context;
  // Runs from program start; background evaluation reads and restarts it.
  static Stopwatch& BackgroundTimer();

 private:
  std::uint32_t ParentOffsetOf(std::uint32_t index) const;

  MessageFile* m_file = nullptr;
  AdviceList* m_list;
  std::int32_t m_passCount = 0;
  std::uint32_t m_openContainerIndex = 0;
  std::uint32_t m_parentIndex = 0;
  std::int32_t m_openContainerDepth = 0;
  std::uint32_t m_startedCount = 0;
  std::int32_t m_endedCount = 0;
  std::uint32_t m_firstIndex = 0;
  std::uint32_t m_currentIndex = 0;
  // Between a part's start and the next end: a container ending with this set had no parts.
  bool m_gotStart = false;
  bool m_invalid = true;
};
