#pragma once
// The merging reader that gathering runs over a file it has just replaced: the gatherer's
// notation holder carries each message's previous state over, and the gatherer commits it.

#include "Client/Evaluation/ContentStore/MergeContentReceiver.h"

class MergeAdvisoryReceiver : public MergeContentReceiver {
 public:
  MergeAdvisoryReceiver(NotationHolder& holder, AdviceList& list, MessageFile& file);

  void Commit() override;
};
