#include "Files/Messages/MessageFiles.h"

void ReadFile(FileLocation const& location, MessageReceiver& receiver, unsigned long long start) {
  MessageMaker message(receiver);
  ReadFile(location, static_cast<LineReceiver&>(message), start);
}

void ReadFile(FileLocation const& location, MessageReceiver& receiver, unsigned long long start,
              unsigned long long end) {
  MessageMaker message(receiver);
  ReadFile(location, static_cast<LineReceiver&>(message), start, end);
}

void ReadReader(DataReader& reader, MessageReceiver& receiver) {
  MessageMaker message(receiver);
  ReadReader(reader, static_cast<LineReceiver&>(message));
}
