#pragma once
// YOQLocalTextReceiver: the question reader copies lines and echoes questions in the
// content-file encoding in which it reads them; the user reads them in the local encoding, like
// the answers. This receiver converts each piece back and passes it on at once, so that its
// text and the answers written straight to the target keep their order. The reader cuts lines
// only at ASCII colons, blanks and tabs, which are never a byte of a longer character in the
// code pages a deployment may choose, so every piece is whole characters. A piece that cannot be converted
// goes on as it came: a copied line is never lost.

#include "Core/Range.h"
#include "Core/Streams/LineReceiver.h"

class YOQLineTranscoder;

class YOQLocalTextReceiver : public LineReceiver {
 public:
  // Both must outlive the receiver.
  YOQLocalTextReceiver(LineReceiver& target, YOQLineTranscoder& transcoder)
      : m_target(target), m_transcoder(transcoder) {}

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  LineReceiver& m_target;
  YOQLineTranscoder& m_transcoder;
};
