#include "Client/Evaluation/ContentStore/AdviceListMaker.h"

#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"

AdviceListMaker::AdviceListMaker(AdviceListReceiver& receiver)
    : m_receiver(receiver), m_message(receiver), m_lines(m_message) {}

void AdviceListMaker::Start() {
  m_receiver.Reset();
  m_lines.Start();
}

void AdviceListMaker::End() {
  m_lines.ReceiveEnd();
  m_receiver.Commit();
  m_receiver.ReleaseAll();
}

void AdviceListMaker::ReleaseAll() { m_receiver.ReleaseAll(); }

void AdviceListMaker::StartFile(MessageFile& file) {
  m_receiver.StartFile(file);
  m_receiver.Reset();
  m_lines.Start();
  m_receiver.PrepareForOptimizations();
}

void AdviceListMaker::Reset() { m_receiver.Reset(); }
