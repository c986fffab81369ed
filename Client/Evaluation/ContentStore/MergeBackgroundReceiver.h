#pragma once
// The merging reader of the background evaluation: for each file it is given it holds the
// file's previous notations itself, commits them when the whole file was read and discards
// them when released.

#include <memory>

#include "Client/Evaluation/ContentStore/MergeContentReceiver.h"

class MergeBackgroundReceiver : public MergeContentReceiver {
 public:
  explicit MergeBackgroundReceiver(AdviceList& list);
  ~MergeBackgroundReceiver() override;

  void StartFile(MessageFile& file) override;
  void ReleaseAll() override;
  void Commit() override;

  NotationHolder* Holder() const { return m_owned.get(); }

 private:
  std::unique_ptr<NotationHolder> m_owned;
};
