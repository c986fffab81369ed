#include "QueryTool/QuestionInput/YOQLocalTextReceiver.h"

#include "QueryTool/QuestionInput/YOQLineTranscoder.h"

void YOQLocalTextReceiver::Start(unsigned long long position) { m_target.Start(position); }

void YOQLocalTextReceiver::Receive(ConstData text) {
  AutoUString<IANANamedTextEncoding> local;
  if (text.empty() || !m_transcoder.ConvertBack(text, local).IsSuccess()) {
    m_target.Receive(text);
    return;
  }
  m_target.Receive(ConstData(local.Ref()));
}

void YOQLocalTextReceiver::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  m_target.ReceiveLineBreak(lineBreak);
}

void YOQLocalTextReceiver::ReceiveEnd(unsigned long long position) { m_target.ReceiveEnd(position); }
