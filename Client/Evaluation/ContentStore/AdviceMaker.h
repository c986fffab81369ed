#pragma once
// The pipeline from a message file's bytes to a plain part-tree walker, for readers that keep
// no advice indices.

#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"

class DigestReceiver;

class AdviceMaker {
 public:
  explicit AdviceMaker(DigestReceiver& receiver);
  AdviceMaker(AdviceMaker const&) = delete;
  AdviceMaker& operator=(AdviceMaker const&) = delete;

  void StartFile();
  void EndFile();

  DataReceiver& Input() { return m_lines; }

 private:
  DigestReceiver& m_receiver;
  MessageMaker m_message;
  LineMaker m_lines;
};
