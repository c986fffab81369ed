#pragma once
// The documents of the local compliance interface: the request a local program sends, the
// response the agent answers with, the values they carry, and the frames they travel in over
// the agent's "compliance.sock" (a 4-byte big-endian length, then the XML document).
//
// Both documents come from another process, so the readers bound what they build: a frame's
// length is checked before its bytes are kept, and the XML tree is built under the limits below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Exceptions/Exceptions.h"

enum ClientComplianceType : std::uint32_t {
  kClientComplianceTypeOpen = 0,
  kClientComplianceTypeClose = 1,
  kClientComplianceTypeProgress = 2,
};

inline constexpr char xTagClientComplianceRequestDocRoot[] = "ZLNClientComplianceRequest";
inline constexpr char xTagClientComplianceResponseDocRoot[] = "ZLNClientComplianceResponse";
inline constexpr char xTagClientComplianceDocumentRoot[] = "ZLNClientComplianceDocument";
inline constexpr char xTagClientComplianceVersion[] = "Version";
inline constexpr char xTagClientComplianceEncoding[] = "Encoding";
inline constexpr char xTagClientComplianceRequestType[] = "RequestType";
inline constexpr char xTagClientComplianceRequestURL[] = "RequestURL";
inline constexpr char xTagClientComplianceRequestDOC[] = "RequestDOC";
inline constexpr char xTagClientComplianceRequestFlags[] = "RequestFlags";
inline constexpr char xTagClientComplianceResponseType[] = "ResponseType";
inline constexpr char xTagClientComplianceResponseProgressState[] = "ResponseProgressState";
inline constexpr char xTagClientComplianceResponseProgressError[] = "ResponseProgressError";
inline constexpr char xTagClientComplianceResponseProgressPercent[] = "ResponseProgressPercent";
inline constexpr char xTagClientComplianceResponseItem[] = "ResponseItem";
inline constexpr char xTagClientComplianceDesignator[] = "Designator";
inline constexpr char xTagClientComplianceResult[] = "Result";
inline constexpr char xTagClientComplianceResultType[] = "ResultType";
inline constexpr char xTagClientComplianceEvaluationTime[] = "EvaluationTime";
inline constexpr char xTagClientComplianceDescription[] = "Description";
inline constexpr char xTagClientComplianceComment[] = "Comment";
inline constexpr char xTagClientComplianceItem[] = "ComplianceItem";
inline constexpr char xTagClientComplianceExpression[] = "Expression";
inline constexpr char xDatClientComplianceVersion[] = "1.0";
inline constexpr char xDatClientComplianceEncoding[] = "UTF-8";
inline constexpr char xDatClientComplianceTypeOpen[] = "Open";
inline constexpr char xDatClientComplianceTypeClose[] = "Close";
inline constexpr char xDatClientComplianceTypeProgress[] = "Progress";

// The progress states of a response.
inline constexpr std::uint32_t kComplianceStateComplete = 1;
inline constexpr std::uint32_t kComplianceStateFailed = 2;
inline constexpr std::uint32_t kComplianceStateRunning = 3;

// The largest request and response documents a frame may carry.
inline constexpr std::uint32_t kMaximumComplianceRequestBytes = 64u << 10;
inline constexpr std::uint32_t kMaximumComplianceResponseBytes = 64u << 20;

// The folder of the agent's socket, and the socket's path, under the system root.
inline constexpr char kClientComplianceSocketFolder[] = "/Library/Application Support/Zelnor/ZLN Agent";
inline constexpr char kClientComplianceSocketName[] = "compliance.sock";
std::string ClientComplianceSocketFolder();
std::string ClientComplianceSocketPath();

// The text of the type in the documents.
char const* ClientComplianceTypeText(ClientComplianceType type);

struct ClientComplianceRequest {
  ClientComplianceType type = kClientComplianceTypeProgress;
  std::string url;
  std::string doc;
  std::uint32_t flags = 0;
};

ClientComplianceRequest CreateComplianceRequestOpen(std::string url, std::string doc, std::uint32_t flags);
ClientComplianceRequest CreateComplianceRequestClose();
ClientComplianceRequest CreateComplianceRequestProgress();

// Six UTF-8 texts, in the order of the documents.
struct ClientComplianceResponseItem {
  std::string designator;
  std::string result;
  std::string resultType;
  std::string evaluationTime;
  std::string description;
  std::string comment;

  friend bool operator==(ClientComplianceResponseItem const&, ClientComplianceResponseItem const&) = default;
};

class ClientComplianceResponse {
 public:
  explicit ClientComplianceResponse(ClientComplianceType type = kClientComplianceTypeProgress) : type(type) {}

  // Type Progress, no items, error 0, percent 0, state 2.
  void Reset();
  void Add(ClientComplianceResponseItem item) { items.push_back(std::move(item)); }
  void Add(std::string designator, std::string result, std::string resultType, std::string evaluationTime,
           std::string description, std::string comment);
  std::uint32_t GetComplianceCount() const { return static_cast<std::uint32_t>(items.size()); }
  ClientComplianceResponseItem const& operator[](std::size_t index) const { return items[index]; }

  ClientComplianceType type;
  std::vector<ClientComplianceResponseItem> items;
  std::int32_t progressError = 0;
  std::uint32_t progressPercent = 0;
  std::uint32_t progressState = kComplianceStateFailed;
};

class ClientComplianceRequestIOWriteFailure : public DebuggableException {};
class ClientComplianceResponseIOWriteFailure : public DebuggableException {};
class ClientComplianceResponseReadFailure : public DebuggableException {};
class ClientComplianceResponseBadDocumentType : public DebuggableException {};
class ClientComplianceResponseTypeFailure : public DebuggableException {};
class ClientComplianceDocReadFailure : public DebuggableException {};
class ClientComplianceDocBadDocumentType : public DebuggableException {};
class ClientComplianceDocNoSuchSite : public DebuggableException {};
class ClientComplianceChangingConditions : public DebuggableException {};
// A number of a document is not a decimal that fits its field.
class ClientComplianceNumberFailure : public DebuggableException {};
// A frame announces more bytes than its direction allows.
class ClientComplianceFrameTooLarge : public DebuggableException {};

// The request document: the XML declaration without encoding, tab-indented, lines ending in
// CR LF. Throws ClientComplianceRequestIOWriteFailure.
std::string ClientComplianceRequestWrite(ClientComplianceRequest const& request);
// False when the document is not well formed, leaves an element open, has no root or another
// root. A "RequestFlags" text that is not an unsigned 32-bit decimal throws
// ClientComplianceNumberFailure.
bool ClientComplianceRequestRead(std::string_view document, ClientComplianceRequest& request);

// The response document. Throws ClientComplianceResponseIOWriteFailure, also for a document
// larger than kMaximumComplianceResponseBytes.
std::string ClientComplianceResponseWrite(ClientComplianceResponse const& response);
// Throws ClientComplianceResponseReadFailure (not well formed, an element left open, no root),
// ClientComplianceResponseBadDocumentType (another root), ClientComplianceResponseTypeFailure
// (no children or no known "ResponseType") or ClientComplianceNumberFailure.
ClientComplianceResponse ClientComplianceResponseRead(std::string_view document);

// One item of a compliance document; missing children give empty texts, a repeated child the
// later text.
struct ClientComplianceDocumentItem {
  std::string designator;
  std::string expression;
  std::string description;
  std::string comment;
};

// The 4-byte big-endian length followed by the document.
std::string ClientComplianceFrame(std::string_view document);

// Collects the bytes of a stream into frames, refusing (ClientComplianceFrameTooLarge) a frame
// whose announced length passes the limit before any of its bytes are kept.
class ClientComplianceFrameReader {
 public:
  explicit ClientComplianceFrameReader(std::uint32_t limit) : m_limit(limit) {}

  void Feed(std::string_view bytes);
  // The next complete document, or nothing while its bytes have not all come.
  std::optional<std::string> Next();
  // Bytes of a frame that is not complete are held.
  bool Partial() const { return !m_buffer.empty(); }

 private:
  std::uint32_t m_limit;
  std::string m_buffer;
};
