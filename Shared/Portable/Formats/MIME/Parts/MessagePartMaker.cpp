/*
 * Walks nested bodies with one maker that is also the target of the splitters it opens, so
 * sub-parts come back through the same calls. One stack holds the open splitters with their
 * factories, another the enclosing types. Start pushes a type and StartBody a splitter; ReceiveEnd
 * takes them off again, and Reset drops whatever an unfinished walk left open.
 */
#include "Formats/MIME/Parts/MessagePartMaker.h"

#include <string_view>

MessageSplitterFactory::~MessageSplitterFactory() = default;

bool MessagePartReceiver::RecurseStartBody(unsigned long long, MIMEType&) { return false; }

void MessagePartReceiver::RecurseEnd(unsigned long long, MIMEType&) {}

MessageSplitterFactory& MessagePartReceiver::SplitterFactory(MIMEType&) {
  static DigestSplitterFactory factory;
  return factory;
}

MIMEType MessagePartReceiver::DefaultMessageType(MIMEType& enclosing) {
  return MIMEType(enclosing.Value() == MIMEType::multipartDigest ? MIMEType::messageRFC822
                                                                 : MIMEType::textPlain);
}

LineReceiver& RFC822SplitterFactory::CreateSplitter(MessageReceiver& target, ContentTypeReceiver&) {
  m_makers.push_back(std::make_unique<MessageMaker>(target));
  return *m_makers.back();
}

void RFC822SplitterFactory::Release(LineReceiver& splitter) {
  if (!m_makers.empty() && m_makers.back().get() == &splitter) m_makers.pop_back();
}

LineReceiver& DigestSplitterFactory::CreateSplitter(MessageReceiver& target,
                                                    ContentTypeReceiver& contentType) {
  // Allocated singly, so the references given out, and the splitter's pointer to its maker,
  // survive growth of the vector.
  m_entries.push_back(std::make_unique<Entry>());
  Entry& entry = *m_entries.back();
  entry.maker(target);
  std::string_view const boundary = contentType.Boundary();
  return entry.splitter(entry.maker, UTF8Ref(boundary));
}

void DigestSplitterFactory::Release(LineReceiver& splitter) {
  if (!m_entries.empty() && &m_entries.back()->splitter == &splitter) m_entries.pop_back();
}

MessagePartMaker::MessagePartMaker() { m_fieldMaker(m_contentType); }

MessagePartMaker::MessagePartMaker(MessagePartReceiver& target) : MessagePartMaker() { m_target = &target; }

MessagePartMaker::~MessagePartMaker() { Reset(); }

MessagePartMaker& MessagePartMaker::operator()(MessagePartReceiver& target) {
  m_target = &target;
  return *this;
}

// Newest first: a factory frees only its latest splitter.
void MessagePartMaker::PopParent() {
  Parent const parent = m_parents.back();
  m_parents.pop_back();
  parent.factory->Release(*parent.splitter);
}

void MessagePartMaker::Reset() {
  while (!m_parents.empty()) PopParent();
  m_types.clear();
  m_contentType.Reset(MIMEType::textPlain);
  m_current = MIMEType(MIMEType::messageRFC822);
  m_split = true;
}

void MessagePartMaker::Start(unsigned long long position) {
  m_types.push_back(m_current);
  m_current = m_target->DefaultMessageType(m_types.back());
  // A part without the field keeps this default, and no boundary of an earlier part remains.
  m_contentType.Reset(m_current.Value());
  m_target->Start(position);
}

DataReceiver& MessagePartMaker::StartField(unsigned long long position, ConstData name) {
  DataReceiver& targets = m_target->StartField(position, name);
  // Only the lower-case spelling matches. The tee feeds the target's receiver and the type parser
  // alike.
  if (std::string_view(reinterpret_cast<char const*>(name.begin()), name.size()) != "content-type")
    return targets;
  // Made in place: a message has a content-type field per part.
  return m_tee.emplace(targets, m_fieldMaker);
}

void MessagePartMaker::EndField(unsigned long long position) { m_target->EndField(position); }

LineReceiver& MessagePartMaker::StartBody(unsigned long long position) {
  m_current = MIMEType(m_contentType.Type());
  // The target may change m_current here; the result picks the factory and becomes the sub-parts'
  // enclosing type.
  if (!m_target->RecurseStartBody(position, m_current)) {
    m_split = false;
    return m_target->StartBody(position);
  }
  // With 32 bodies open, a 33rd to be split throws; one left whole is still delivered.
  if (m_parents.size() >= kMaxDepth) throw MIMENestingTooDeep();
  m_split = true;
  MessageSplitterFactory& factory = m_target->SplitterFactory(m_current);
  LineReceiver& splitter = factory.CreateSplitter(*this, m_contentType);
  m_parents.push_back({&factory, &splitter});
  return splitter;
}

void MessagePartMaker::ReceiveEnd(unsigned long long position) {
  if (m_split) {
    m_target->RecurseEnd(position, m_current);
    if (!m_parents.empty()) PopParent();
  } else {
    m_target->ReceiveEnd(position);
    // The next end without a new body belongs to the enclosing split body.
    m_split = true;
  }
  if (!m_types.empty()) {
    // Back to the enclosing type: after a digest's first part, the second again defaults to a
    // message.
    m_current = m_types.back();
    m_types.pop_back();
  }
}
