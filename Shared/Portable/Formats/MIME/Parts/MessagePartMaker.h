#pragma once
// Walking a message whose bodies may be multiparts or messages again, in one streaming pass:
// the part maker reads each part's content type, asks its receiver whether to descend into the
// body and, if so, which factory builds the splitter that takes the body apart and feeds every
// sub-part back into the same maker. Nesting is outside input: a body deeper than kMaxDepth is
// refused.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"

// A body nests deeper than a part maker follows.
class MIMENestingTooDeep : public DebuggableException {};

class MessageSplitterFactory {
 public:
  // The line receiver that takes a body of the part apart for the target; the factory owns it.
  virtual LineReceiver& CreateSplitter(MessageReceiver& target, ContentTypeReceiver& contentType) = 0;
  // Frees what the most recent CreateSplitter made, when `splitter` is what it returned.
  virtual void Release(LineReceiver& splitter) = 0;
  virtual ~MessageSplitterFactory();
};

class MessagePartReceiver : public MessageReceiver {
 public:
  // Whether a body of the type is to be split into parts (else it comes through StartBody).
  virtual bool RecurseStartBody(unsigned long long position, MIMEType& type);
  // A split body ended; in place of ReceiveEnd for that part.
  virtual void RecurseEnd(unsigned long long position, MIMEType& type);
  virtual MessageSplitterFactory& SplitterFactory(MIMEType& type);
  // The type of a part without a Content-Type field: a message inside a digest, else text/plain.
  virtual MIMEType DefaultMessageType(MIMEType& enclosing);
};

// A body that is itself a message.
class RFC822SplitterFactory : public MessageSplitterFactory {
 public:
  LineReceiver& CreateSplitter(MessageReceiver& target, ContentTypeReceiver& contentType) override;
  void Release(LineReceiver& splitter) override;

 private:
  std::vector<std::unique_ptr<MessageMaker>> m_makers;
};

// A multipart body, each part read as a message.
class DigestSplitterFactory : public MessageSplitterFactory {
 public:
  LineReceiver& CreateSplitter(MessageReceiver& target, ContentTypeReceiver& contentType) override;
  void Release(LineReceiver& splitter) override;

 private:
  struct Entry {
    MessageMaker maker;
    MultipartSplitter splitter;
  };
  std::vector<std::unique_ptr<Entry>> m_entries;
};

class MessagePartMaker : public MessageReceiver {
 public:
  static constexpr std::size_t kMaxDepth = 32;

  MessagePartMaker();
  explicit MessagePartMaker(MessagePartReceiver& target);
  ~MessagePartMaker() override;
  MessagePartMaker& operator()(MessagePartReceiver& target);
  // Releases every open splitter; needed before reuse after an exception.
  void Reset();

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  // Throws MIMENestingTooDeep for a split body beyond kMaxDepth.
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  struct Parent {
    MessageSplitterFactory* factory;
    LineReceiver* splitter;
  };
  void PopParent();

  std::vector<Parent> m_parents;
  std::vector<MIMEType> m_types;
  StructuredFieldMaker m_fieldMaker;
  std::optional<DataTee2> m_tee;
  ContentTypeReceiver m_contentType;
  MessagePartReceiver* m_target = nullptr;
  MIMEType m_current{MIMEType::messageRFC822};
  bool m_split = true;
};
