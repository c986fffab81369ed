#include "Client/Evaluation/Background/RelevanceRecordSource.h"

#include "Client/Evaluation/Background/RelevantMessage.h"

RelevanceRecordResult RelevanceRecordSource::RelevantMessage(std::uint32_t index, MessageLocation& location) {
  ::RelevantMessage const record(m_list, index, location);
  return record.Outcome();
}
