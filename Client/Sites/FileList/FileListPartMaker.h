#pragma once
// Reads the header section of one part of a list body: a part of the default text type carries
// an entry message as its body, which goes to the bound line receiver; any other part is skipped.

#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class FileListPartMaker : public MessageReceiver {
 public:
  FileListPartMaker() = default;
  FileListPartMaker(FileListPartMaker const&) = delete;
  FileListPartMaker& operator=(FileListPartMaker const&) = delete;

  MessageReceiver& operator()(LineReceiver& entry);

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  LineReceiver* m_entry = &LineReceiver::Ignore();
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
};
