#include "Client/Sites/FileList/FileListPartMaker.h"

MessageReceiver& FileListPartMaker::operator()(LineReceiver& entry) {
  m_entry = &entry;
  return *this;
}

void FileListPartMaker::Start(unsigned long long) { m_contentType.Reset(MIMEType::textPlain); }

DataReceiver& FileListPartMaker::StartField(unsigned long long, ConstData name) {
  if (name.AsStringView() == "content-type") return m_fieldMaker(m_contentType);
  return DataReceiver::Ignore();
}

void FileListPartMaker::EndField(unsigned long long) {}

LineReceiver& FileListPartMaker::StartBody(unsigned long long) {
  return m_contentType.Type() == MIMEType::textPlain ? *m_entry : LineReceiver::Ignore();
}

void FileListPartMaker::ReceiveEnd(unsigned long long) {}
