#pragma once
// The walk over the part tree of a message file as its bytes stream past: every part's start,
// fields, body and end reach this receiver, which descends into the containers it knows (an
// embedded message, a signed body through its signed content only, a digest) and keeps each
// part's type, the type its children default to and the nesting depth. Every reader of
// message files derives from it. Nesting is outside input: a container deeper than kMaxDepth
// is not descended into, its body read as a leaf.

#include <cstdint>
#include <memory>
#include <vector>

#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/Parts/SignatureSplitter.h"
#include "Formats/MIME/StructuredFields.h"

class DigestReceiver : public MessageReceiver {
 public:
  static constexpr std::uint32_t kMaxDepth = 32;

  DigestReceiver();
  DigestReceiver(DigestReceiver const&) = delete;
  DigestReceiver& operator=(DigestReceiver const&) = delete;
  ~DigestReceiver() override;

  void Start(unsigned long long position) override;
  // Every field is ignored here; readers route "content-type" to ContentTypeField().
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;
  // For readers that also walk multipart/mixed, multipart/related and unknown multipart bodies;
  // paired with ReceiveLeafEnd.
  virtual LineReceiver& StartLeafBody(unsigned long long position);
  virtual void ReceiveLeafEnd(unsigned long long position);
  virtual void Reset();

  // The current part is a multipart/related analysis (the "type" parameter, letter case aside).
  bool AnalysisType() const;

  bool Leaf() const { return m_leaf; }
  std::uint32_t Depth() const { return m_depth; }
  unsigned long long PartStart() const { return m_partStart; }
  unsigned long long Position() const { return m_position; }
  MIMEType::Type EnclosingType() const { return m_enclosingType; }
  ContentTypeReceiver const& ContentType() const { return m_contentType; }

  static constexpr char const* kAnalysisType = "application/x-zelnor-itclient-analysis";

 protected:
  // A reader that begins inside a part of that content type, as if the part's fields had been
  // read: its StartBody or StartLeafBody walks the part's body.
  explicit DigestReceiver(ContentTypeReceiver const& contentType);

  // The receiver of the current part's "content-type" value.
  DataReceiver& ContentTypeField() { return m_fieldMaker(m_contentType); }

 private:
  struct Level {
    std::unique_ptr<MessageMaker> maker;
    std::unique_ptr<SignatureRemover> remover;
    std::unique_ptr<MultipartSplitter> splitter;
  };
  // What a part's start saves of its parent.
  struct Saved {
    MIMEType::Type type;
    bool descended;
  };
  LineReceiver& Descend(bool signature, bool multipart);
  LineReceiver& Skip();
  void Ascend();

  bool m_leaf = false;
  std::uint32_t m_depth = 0;
  unsigned long long m_partStart = 0;
  unsigned long long m_position = 0;
  ContentTypeReceiver m_contentType;
  MIMEType::Type m_enclosingType = MIMEType::messageRFC822;
  // The current part's body is being walked: its end releases the level its body made.
  bool m_descended = false;
  std::vector<Saved> m_typeStack;
  // One per container whose body is being walked, innermost last; a level's objects never move.
  std::vector<Level> m_levels;
  StructuredFieldMaker m_fieldMaker;
};
