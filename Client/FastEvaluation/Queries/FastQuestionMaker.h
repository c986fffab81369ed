#pragma once
// Reads a signed query message into a FastQuery. The message is a "multipart/signed" whose
// signed entity is a "multipart/digest" carrying the query's fields ("x-applicable-when",
// "query-issuer-name", "query-issuer-ismo", "query-id", "query-context-islc") and one
// "application/x-zelnor-itclient-property-reference" part per question. At the end of the
// message the signers are authorised with the policy and the id in the message must be the
// one the notification announced.
//
// The message comes from the relay: every text kept is bounded, as are the numbers of
// questions and applicability relevances; going over fails the read with InvalidQuestionFormat.

#include <cstddef>
#include <string>

#include "Client/FastEvaluation/Queries/FastQuery.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/ExceptionPL.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class SignatureAcceptancePolicy;

// The message does not have the structure of a query; the text says what was wrong.
class InvalidQuestionFormat : public DebuggableException {
 public:
  explicit InvalidQuestionFormat(char const* reason) : m_reason(reason) {}
  char const* what() const noexcept override { return m_reason; }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_reason); }

 private:
  char const* m_reason;
};

// The "query-id" of the message is not the id of the notification.
class InvalidQuestionID : public ExceptionPL {
 public:
  InvalidQuestionID();
};

class FastQuestionMaker : public MessageReceiver {
 public:
  static constexpr std::size_t kMaxQuestions = 4096;
  static constexpr std::size_t kMaxApplicabilityRelevances = 256;
  // The text of all fields and questions together.
  static constexpr std::size_t kMaxTextBytes = 16u << 20;
  // A kept field value other than a relevance (issuer name, flags, id).
  static constexpr std::size_t kMaxFieldBytes = 1024;

  // Neither is owned; the query's id is the one the notification gave.
  FastQuestionMaker(SignatureAcceptancePolicy const& policy, FastQuery& query);
  ~FastQuestionMaker() override;

  // Ready for a new message.
  MessageReceiver& operator()();

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  // Appends to one text within its own bound and the query's total.
  class TextAppender : public DataReceiver {
   public:
    using DataReceiver::Receive;
    TextAppender& operator()(std::string& target, std::size_t limit, std::size_t& total);
    void Start() override;
    void Receive(ConstData data) override;
    void ReceiveEnd() override;

   private:
    std::string* m_target = nullptr;
    std::size_t m_limit = 0;
    std::size_t* m_total = nullptr;
  };

  SignatureAcceptancePolicy const& m_policy;
  FastQuery& m_query;
  unsigned m_depth = 0;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  // The outer content-type field as it came, replayed into the verifying reader.
  std::string m_outerContentType;
  SignatureSet m_set;
  SignedMessageMaker m_signed;
  MessageMaker m_entity;
  MultipartSplitter m_multipart;
  MessageMaker m_part;
  LineFlattener m_flattener;
  TextAppender m_text;
  std::string m_receivedId;
  std::size_t m_totalBytes = 0;
  MIMEType::Type m_questionType;
};
