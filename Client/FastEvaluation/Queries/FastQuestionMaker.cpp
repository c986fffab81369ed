/*
 * Reads a signed query message through one receiver that is entered again for each nesting level.
 * m_depth tells the levels apart: 1 is the outer signed message, 2 the signed digest with the
 * query's fields, 3 a question. The outer body goes to the verifying reader, which hands the
 * signed entity back to this object, and the digest's parts come back the same way. Texts land in
 * the caller's query as they arrive, before the signers are checked, so the query may be used only
 * when the whole read ends without an exception.
 */
#include "Client/FastEvaluation/Queries/FastQuestionMaker.h"

#include <algorithm>

#include "Formats/MIME/SignatureAcceptancePolicy.h"

namespace {
bool FieldIs(ConstData name, char const* expected) { return name.AsStringView() == expected; }
}  // namespace

InvalidQuestionID::InvalidQuestionID()
    : ExceptionPL("Question ID returned from the server is different from the one received by the notification") {}

FastQuestionMaker::TextAppender& FastQuestionMaker::TextAppender::operator()(std::string& target, std::size_t limit,
                                                                             std::size_t& total) {
  m_target = &target;
  m_limit = limit;
  m_total = &total;
  return *this;
}

void FastQuestionMaker::TextAppender::Start() {}

void FastQuestionMaker::TextAppender::Receive(ConstData data) {
  // The room left is computed by subtracting at most the bound itself, so the unsigned arithmetic
  // cannot wrap. With a limit of 1024 and 1000 bytes held, 24 more bytes pass and 25 throw; the
  // query's total is tested the same way, before anything is appended.
  if (data.size() > m_limit - std::min(m_limit, m_target->size()) ||
      data.size() > kMaxTextBytes - std::min(kMaxTextBytes, *m_total)) {
    throw InvalidQuestionFormat("A field or question of the query is too long.");
  }
  m_target->append(reinterpret_cast<char const*>(data.begin()), data.size());
  *m_total += data.size();
}

void FastQuestionMaker::TextAppender::ReceiveEnd() {}

FastQuestionMaker::FastQuestionMaker(SignatureAcceptancePolicy const& policy, FastQuery& query)
    : m_policy(policy),
      m_query(query),
      m_questionType(MIMEType::Lookup(MIMEMajorType::application,
                                      ConstData(std::string_view("x-zelnor-itclient-property-reference")))) {}

FastQuestionMaker::~FastQuestionMaker() = default;

MessageReceiver& FastQuestionMaker::operator()() {
  // Resets the reader's own state only. The query keeps its contents, and relevances and questions
  // are appended to what it already holds.
  m_depth = 0;
  m_set.PKCS7().Clear();
  m_outerContentType.clear();
  m_receivedId.clear();
  m_totalBytes = 0;
  return *this;
}

void FastQuestionMaker::Start(unsigned long long) {
  if (m_depth >= 3) throw InvalidQuestionFormat("The query message nests deeper than its questions.");
  ++m_depth;
  // Each level starts as plain text, so a message or part without a content-type field fails the
  // type check in StartBody rather than inheriting the type of the level above.
  m_contentType.Reset(MIMEType::textPlain);
}

DataReceiver& FastQuestionMaker::StartField(unsigned long long, ConstData name) {
  if (FieldIs(name, "content-type")) {
    // The outer field is kept whole: the verifying reader needs its own look at it.
    // A field given twice keeps its last value.
    if (m_depth == 1) {
      m_outerContentType.clear();
      return m_text(m_outerContentType, kMaxFieldBytes, m_totalBytes);
    }
    return m_fieldMaker(m_contentType);
  }
  // Query fields count only inside the signed entity; the same names in the unsigned outer header
  // or in a question part are ignored.
  if (m_depth != 2) return DataReceiver::Ignore();
  if (FieldIs(name, "x-applicable-when")) {
    if (m_query.applicabilityRelevances.size() >= kMaxApplicabilityRelevances) {
      throw InvalidQuestionFormat("The query has too many applicability relevances.");
    }
    m_query.applicabilityRelevances.emplace_back();
    return m_text(m_query.applicabilityRelevances.back(), kMaxTextBytes, m_totalBytes);
  }
  // A field given twice keeps its last value.
  std::string* target = nullptr;
  if (FieldIs(name, "query-issuer-name")) target = &m_query.issuerName;
  else if (FieldIs(name, "query-issuer-ismo")) target = &m_query.issuerIsMasterOperator;
  else if (FieldIs(name, "query-id")) target = &m_receivedId;
  else if (FieldIs(name, "query-context-islc")) target = &m_query.clientContext;
  if (!target) return DataReceiver::Ignore();
  // Clearing does not give bytes back to m_totalBytes, so a field repeated many times still uses
  // up the query's total.
  target->clear();
  return m_text(*target, kMaxFieldBytes, m_totalBytes);
}

void FastQuestionMaker::EndField(unsigned long long) {}

LineReceiver& FastQuestionMaker::StartBody(unsigned long long position) {
  switch (m_depth) {
    case 1: {
      // The outer field was kept as raw text, so it is parsed only now, before its type can be
      // tested.
      StartReceiveAndEnd(m_fieldMaker(m_contentType), ConstData(std::string_view(m_outerContentType)));
      if (m_contentType.Type() != MIMEType::multipartSigned) {
        throw InvalidQuestionFormat("The query message is not a signed message.");
      }
      m_set.PKCS7().Clear();
      // The verifier missed the start and header of the outer message, which this object took.
      // Both are replayed, in the order a reader expects, before its body begins.
      MessageReceiver& verifier = m_signed(m_entity(*this), m_set);
      verifier.Start(position);
      PutEntireField(verifier, Range<unsigned long long>(0, 0), "content-type",
                     ConstData(std::string_view(m_outerContentType)));
      return verifier.StartBody(position);
    }
    case 2:
      if (m_contentType.Type() != MIMEType::multipartDigest) {
        throw InvalidQuestionFormat("The signed part of the query message is not a multipart digest.");
      }
      return m_multipart(m_part(*this), UTF8Ref(m_contentType.Boundary()));
    case 3:
      if (m_contentType.Type() != m_questionType) {
        throw InvalidQuestionFormat("A part of the query message is not a question.");
      }
      // Tested before the new entry is made, so the list never grows past the bound.
      if (m_query.questions.size() >= kMaxQuestions) throw InvalidQuestionFormat("The query has too many questions.");
      m_query.questions.emplace_back();
      return m_flattener(ConstData(std::string_view("\r\n")),
                         m_text(m_query.questions.back(), kMaxTextBytes, m_totalBytes));
    default:
      throw InvalidQuestionFormat("The query message has a body outside its structure.");
  }
}

void FastQuestionMaker::ReceiveEnd(unsigned long long position) {
  if (m_depth == 0) throw InvalidQuestionFormat("The query message ended more often than it started.");
  if (m_depth == 1) {
    // The order matters: the verifier must finish before the set's signers can be authorised, and
    // the id is compared only once they are accepted. The comparison is of text, so for id 7 a
    // field of "07" fails, as does a message without the field.
    m_signed.ReceiveEnd(position);
    m_set.AuthorizeSigners(m_policy);
    m_set.ThrowAuthorizationError();
    m_set.PKCS7().Clear();
    if (m_receivedId != std::to_string(m_query.id)) throw InvalidQuestionID();
  }
  --m_depth;
}
