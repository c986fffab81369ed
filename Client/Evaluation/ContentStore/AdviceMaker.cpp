#include "Client/Evaluation/ContentStore/AdviceMaker.h"

#include "Client/Evaluation/ContentStore/DigestReceiver.h"

AdviceMaker::AdviceMaker(DigestReceiver& receiver) : m_receiver(receiver), m_message(receiver), m_lines(m_message) {}

void AdviceMaker::StartFile() {
  m_receiver.Reset();
  m_lines.Start();
}

void AdviceMaker::EndFile() {
  m_lines.ReceiveEnd();
  m_receiver.Reset();
}
