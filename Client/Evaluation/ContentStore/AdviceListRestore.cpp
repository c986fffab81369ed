#include "Client/Evaluation/ContentStore/AdviceListRestore.h"

#include <stdexcept>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MergeAdvisoryReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"

void AdviceListRestore::RestoreAdvice(MessageFile& file, std::uint32_t index,
                                      PersistentMessageLocationData const& location, std::uint64_t id,
                                      bool notAnAction, bool offerOpen) {
  // A restored message has not been evaluated in this run: its fingerprint must match nothing.
  m_list.RestoreAdvice(file, index, location.rangeStart, location.rangeEnd, location.parentOffset, location.flags,
                       InspectionFingerprint::NotFingerprintable(), id, notAnAction, offerOpen);
}

void AdviceListRestore::ReRead(MessageFile& file, NotationHolder& holder) {
  bool read = false;
  try {
    MergeAdvisoryReceiver receiver(holder, m_list, file);
    read = m_list.ReadAdviceFile(receiver);
  } catch (...) {
    DropPartOfFile(file);
    throw;
  }
  if (!read) {
    DropPartOfFile(file);
    throw std::runtime_error("the agent was asked to stop before the message file was read again");
  }
}

void AdviceListRestore::DropPartOfFile(MessageFile& file) {
  // The entries read so far stand at the indices of the new content, over records that go back
  // to those of the old one. They go while the holder still has the new records, and the file
  // is read again in full by the next background pass.
  try {
    m_list.Problematic(file, false);
  } catch (...) {
  }
}
