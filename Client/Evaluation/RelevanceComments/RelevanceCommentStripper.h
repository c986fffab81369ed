#pragma once
// Removes block comments ("/*" to "*/") from a stream of relevance text, each comment becoming
// one space, so that a site's relevance can be written where its author's comments are not
// wanted. The text may arrive cut anywhere, also between the two characters of "/*" or "*/":
// a byte whose meaning depends on the next one is held as scanner state, never buffered, and
// runs of plain text go downstream as slices of the received chunk.
//
// Comments do not nest: the first "*/" ends one. Inside a string constant (double quotes, no
// escape character) nothing starts a comment; an unterminated constant runs to the end of the
// text and is no error. A comment still open when the text ends is.

#include <string>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/UString.h"

// The text ended inside a comment; nothing of the stripped text is to be used.
class UnterminatedRelevanceComment : public DebuggableException {
 public:
  ~UnterminatedRelevanceComment() override;
};

class RelevanceCommentStripper : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // Binds the receiver of the stripped text; it must outlive the stream.
  RelevanceCommentStripper& operator()(DataReceiver& downstream);
  void Start() override;
  void Receive(ConstData data) override;
  // Throws UnterminatedRelevanceComment, without ending the downstream, when a comment is open.
  void ReceiveEnd() override;

 private:
  using Scanner = void (RelevanceCommentStripper::*)();
  void ScanPlainText();
  void ScanQuote();
  void ScanCommentStart();
  void ScanCommentBody();
  void ScanCommentEnd();
  void Forward(unsigned char const* from, unsigned char const* to);

  Scanner m_scanner = &RelevanceCommentStripper::ScanPlainText;
  // From the "*" of "/*" until the "/" of "*/".
  bool m_inComment = false;
  // The unread part of the current chunk, and the first of its bytes still to be forwarded.
  unsigned char const* m_position = nullptr;
  unsigned char const* m_end = nullptr;
  unsigned char const* m_pendingStart = nullptr;
  DataReceiver* m_downstream = nullptr;
};

// The text with every comment replaced by one space; line breaks pass unchanged. Throws
// UnterminatedRelevanceComment when the text ends inside a comment.
std::string StripRelevanceComments(ConstData relevance);
// The same for text that arrives in pieces, each fed as its own chunk.
std::string StripRelevanceComments(ConstDataRopeReference pieces);
AutoUString<UTF8> StripRelevanceComments(UStringRef<UTF8> const& relevance);
