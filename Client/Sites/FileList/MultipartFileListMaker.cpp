#include "Client/Sites/FileList/MultipartFileListMaker.h"

#include <string_view>

#include "Client/Sites/FileList/FileListReceiver.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Formats/MIME/SignatureAcceptancePolicy.h"

MultipartFileListMaker::MultipartFileListMaker(InspectorTranscodeContext const* context)
    : m_fieldMaker(m_contentType),
      m_contentTypeField(m_fieldMaker, m_rawContentType),
      m_headerMaker(m_headers),
      m_listMaker(context) {}

MultipartFileListMaker::~MultipartFileListMaker() = default;

void MultipartFileListMaker::Reset() {
  m_depth = 0;
  m_leaf = nullptr;
  m_leafAuthorized = false;
  m_splitters.PopAll();
  m_partReaders.PopAll();
  m_merger.Reset();
  m_signatures.PKCS7().Clear();
}

MessageReceiver& MultipartFileListMaker::operator()(SignatureAcceptancePolicy const& policy,
                                                    FileListReceiver& receiver) {
  Reset();
  m_policy = &policy;
  m_receiver = &receiver;
  return *this;
}

MessageReceiver& MultipartFileListMaker::operator()(FileListReceiver& receiver) {
  Reset();
  m_policy = nullptr;
  m_receiver = &receiver;
  m_headers.Clear();
  return *this;
}

void MultipartFileListMaker::Start(unsigned long long) {
  ++m_depth;
  m_contentType.Reset(MIMEType::textPlain);
  m_rawContentType.Clear();
  if (!m_policy) m_headerMaker.Reset();
}

DataReceiver& MultipartFileListMaker::StartField(unsigned long long, ConstData name) {
  if (name.AsStringView() == "content-type") return m_contentTypeField;
  // A signed list's fields are those the signature covers, inside it.
  if (m_policy) return DataReceiver::Ignore();
  return m_headerMaker.StartField(name);
}

void MultipartFileListMaker::EndField(unsigned long long) {}

LineReceiver& MultipartFileListMaker::StartBody(unsigned long long position) {
  if (m_contentType.Type() == MIMEType::multipartMixed) {
    // Only a container nests: a leaf's reader never calls back here. The two stacks grow and
    // shrink together, so the first push is the one that meets the bound.
    MessageMaker& reader = m_partReaders.Push(*this);
    return m_splitters.Push(reader, UTF8Ref(m_contentType.Boundary()));
  }
  MessageReceiver& leaf = StartLeaf(position);
  return leaf.StartBody(position);
}

MessageReceiver& MultipartFileListMaker::StartLeaf(unsigned long long position) {
  m_signatures.PKCS7().Clear();
  FileListReceiver& merged = m_merger.StartLeafList();
  MessageReceiver& list = m_listMaker(merged);
  m_leaf = m_policy ? &m_signedReader(m_signedContent(list), m_signatures) : &list;
  m_leaf->Start(position);
  if (!m_policy) m_listMaker.SetHeaders(m_headers);
  PutEntireField(*m_leaf, {position, position}, ConstData(std::string_view("content-type")),
                 ConstData(m_rawContentType.Text()));
  return *m_leaf;
}

void MultipartFileListMaker::ReceiveEnd(unsigned long long position) {
  if (m_leaf) {
    MessageReceiver* const leaf = m_leaf;
    m_leaf = nullptr;
    leaf->ReceiveEnd(position);
    if (m_policy) {
      m_signatures.AuthorizeSigners(*m_policy);
      m_signatures.ThrowAuthorizationError();
      m_leafAuthorized = true;
    }
    m_signatures.PKCS7().Clear();
  } else if (m_splitters.Count() == m_depth && m_depth > 0) {
    m_splitters.Pop();
    m_partReaders.Pop();
  }
  if (m_depth == 0) return;
  if (--m_depth != 0) return;
  // Containers alone, empty or holding only empty containers, carry no signature: delivered,
  // their empty list would stand for a signed one that nobody vouched for.
  if (m_policy && !m_leafAuthorized) throw NotASignedMessage();
  m_merger.PutMergedFileList(*m_receiver);
}
