#pragma once
// Files and readers read as MIME messages: the file layer's reading loops with a message reader
// in front of the message receiver. Parse failures of the reader pass through unchanged.

#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Formats/MIME/MessageReader.h"

void ReadFile(FileLocation const& location, MessageReceiver& receiver, unsigned long long start = 0);
void ReadFile(FileLocation const& location, MessageReceiver& receiver, unsigned long long start,
              unsigned long long end);
void ReadReader(DataReader& reader, MessageReceiver& receiver);
