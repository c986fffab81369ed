#pragma once
// Joins the site load's restore of notation rows to the advice list: each stored message becomes
// an entry that waits for its first evaluation, and a file whose rows cannot be used is read
// again through the merging reader. Start-up hands it to SiteStoreContent. Main thread only.

#include "Client/Evaluation/ContentStore/NotationFile.h"

class AdviceList;

class AdviceListRestore : public NotationRestoreTarget {
 public:
  explicit AdviceListRestore(AdviceList& list) : m_list(list) {}

  void RestoreAdvice(MessageFile& file, std::uint32_t index, PersistentMessageLocationData const& location,
                     std::uint64_t id, bool notAnAction, bool offerOpen) override;
  // A stop request during the read throws, so that the holder is not committed over a file read
  // only in part and the stored notations stay. A read that stops or fails takes the file's
  // entries out of the list again and leaves the file to be merged.
  void ReRead(MessageFile& file, NotationHolder& holder) override;

 private:
  void DropPartOfFile(MessageFile& file);

  AdviceList& m_list;
};
