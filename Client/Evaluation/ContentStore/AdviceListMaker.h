#pragma once
// The pipeline from a message file's bytes to an advice-list reader: bytes into lines, lines
// into the message's events, events into the reader; with the reader's per-file start and end.

#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"

class AdviceListReceiver;
class MessageFile;

class AdviceListMaker {
 public:
  explicit AdviceListMaker(AdviceListReceiver& receiver);
  AdviceListMaker(AdviceListMaker const&) = delete;
  AdviceListMaker& operator=(AdviceListMaker const&) = delete;

  // A new pass over the reader's file.
  void Start();
  // The file ended: the reader commits what it read and is released.
  void End();
  void ReleaseAll();
  // The reader takes the file and starts a pass.
  void StartFile(MessageFile& file);
  void Reset();

  // Where the file's bytes go.
  DataReceiver& Input() { return m_lines; }

 private:
  AdviceListReceiver& m_receiver;
  MessageMaker m_message;
  LineMaker m_lines;
};
