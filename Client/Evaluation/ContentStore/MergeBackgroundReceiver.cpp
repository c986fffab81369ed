#include "Client/Evaluation/ContentStore/MergeBackgroundReceiver.h"

#include "Client/Evaluation/ContentStore/NotationHolder.h"

MergeBackgroundReceiver::MergeBackgroundReceiver(AdviceList& list) : MergeContentReceiver(list) {}

MergeBackgroundReceiver::~MergeBackgroundReceiver() = default;

void MergeBackgroundReceiver::StartFile(MessageFile& file) {
  ReleaseAll();
  MergeContentReceiver::StartFile(file);
  m_owned = std::make_unique<NotationHolder>(file);
  m_holder = m_owned.get();
}

void MergeBackgroundReceiver::ReleaseAll() {
  MergeContentReceiver::ReleaseAll();
  m_holder = nullptr;
  m_owned.reset();
}

void MergeBackgroundReceiver::Commit() {
  if (m_owned) m_owned->Commit();
}
