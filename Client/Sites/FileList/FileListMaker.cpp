/*
 * Walks through signed wrappings to the list inside them. Each message opened pushes its type in
 * Start, StartBody picks the readers by content type, and ReceiveEnd pops the type again. A signed
 * body leads back into this same object for its content, while a list body sends its parts to the
 * entry maker.
 */
#include "Client/Sites/FileList/FileListMaker.h"

#include "Client/Sites/FileList/FileListErrors.h"

struct FileListMaker::SignedLevel {
  MessageMaker content;
  SignatureSplitter signature;
  MultipartSplitter splitter;
};

FileListMaker::FileListMaker(InspectorTranscodeContext const* context) : m_context(context), m_headerMaker(m_headers) {}

FileListMaker::~FileListMaker() = default;

MessageReceiver& FileListMaker::operator()(FileListReceiver& receiver) {
  m_receiver = &receiver;
  m_entryMaker(receiver);
  m_types.clear();
  return *this;
}

void FileListMaker::Start(unsigned long long) {
  // Only the outer message and the signed contents inside it start here.
  if (m_types.size() > kMaximumSignedDepth) throw FileListNestingTooDeep();
  // Eight wrappings and the list inside them make nine open messages, the most that pass the
  // check.
  m_types.push_back(MIMEType::textPlain);
  m_contentType.Reset(MIMEType::textPlain);
  // Clearing at each nested start leaves only the innermost message's header values.
  m_headerMaker.Reset();
}

DataReceiver& FileListMaker::StartField(unsigned long long, ConstData name) {
  if (name.AsStringView() == "content-type") return m_fieldMaker(m_contentType);
  return m_headerMaker.StartField(name);
}

void FileListMaker::EndField(unsigned long long) {}

LineReceiver& FileListMaker::StartBody(unsigned long long) {
  MIMEType::Type const type = m_contentType.Type();
  std::string_view const boundary = m_contentType.Boundary();
  UStringRef<UTF8> const boundaryText = UTF8Ref(boundary);
  m_types.back() = type;
  if (type == MIMEType::multipartSigned) {
    // Each depth has its own readers, as the outer ones are still in use while the inner message
    // is read. They are held by pointer, so growing the vector does not move them.
    std::size_t const depth = m_types.size() - 1;
    while (m_signed.size() <= depth) m_signed.push_back(std::make_unique<SignedLevel>());
    SignedLevel& level = *m_signed[depth];
    level.signature(level.content(*this), DataReceiver::Ignore(), LineReceiver::Ignore());
    return level.splitter(level.signature, boundaryText);
  }
  if (type == MIMEType::multipartXDirectory2) {
    if (m_receiver) m_receiver->Start(m_headers);
    m_entryMaker.SetTranscodeContext(m_context);
    m_partMaker(m_entryReader(m_entryMaker));
    return m_listSplitter(m_partReader(m_partMaker), boundaryText);
  }
  throw NotAFileList();
}

void FileListMaker::ReceiveEnd(unsigned long long) {
  if (m_types.empty()) return;
  MIMEType::Type const type = m_types.back();
  m_types.pop_back();
  if (type == MIMEType::multipartXDirectory2 && m_receiver) m_receiver->ReceiveEnd();
}

void FileListMaker::Read(ConstData text, FileListReceiver& receiver, InspectorTranscodeContext const* context) {
  auto maker = std::make_unique<FileListMaker>(context);
  MessageMaker message;
  LineMaker lines;
  StartReceiveAndEnd(lines(message((*maker)(receiver))), text);
}
