#include "Client/ContentStore/AdviceListRestore.h"

#include <stdexcept>

#include "Client/ContentStore/AdviceList.h"
#include "Client/ContentStore/MergeAdvisoryReceiver.h"

void AdviceListRestore::RestoreAdvice(MessageFile& file, std::uint32_t index,
                                      PersistentMessageLocationData const& location, std::uint64_t id,
                                      bool notAnAction, bool offerOpen) {
  // A restored message has not been evaluated in this run: its fingerprint must match nothing.
  m_list.RestoreAdvice(file, index, location.rangeStart, location.rangeEnd, location.parentOffset, location.flags,
                       InspectionFingerprint::NotFingerprintable(), id, notAnAction, offerOpen);
}

void AdviceListRestore::ReRead(MessageFile& file, NotationHolder& holder) {
  MergeAdvisoryReceiver receiver(holder, m_list, file);
  if (!m_list.ReadAdviceFile(receiver))
    throw std::runtime_error("the agent was asked to stop before the message file was read again");
}
