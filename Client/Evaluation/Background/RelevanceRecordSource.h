#pragma once
// The relevance records the advice list asks for when it settles a group leader or re-evaluates
// one message: start-up installs one over the agent's advice list (AdviceList::SetRelevanceRecords).

#include "Client/Evaluation/ContentStore/AdviceListPorts.h"

class AdviceList;

class RelevanceRecordSource : public RelevanceRecords {
 public:
  explicit RelevanceRecordSource(AdviceList& list) : m_list(list) {}

  RelevanceRecordResult RelevantMessage(std::uint32_t index, MessageLocation& location) override;

 private:
  AdviceList& m_list;
};
