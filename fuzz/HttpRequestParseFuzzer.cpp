// Request heads as a peer sends them to the local server. A head fed whole and the same head
// fed in pieces, each call getting what earlier calls left unconsumed plus the next piece (as
// the head reader feeds it), and the head fed to a record reset after another head, reach the
// same outcome: the same record or the same error, and never an early success. A parsed record keeps the rules' promises: a target of target
// characters, token names, values without line breaks or outer blanks. The header text
// constructor, the status-line readers, the form-text reader and the router's lookup run over
// the same bytes.

#include <memory>
#include <string>
#include <string_view>

#include <boost/system/system_error.hpp>

#include "Core/Ascii/AsciiNumerals.h"
#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRouter.h"
#include "fuzz/FuzzInput.h"

namespace {

std::string_view View(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

// The record as one text, the fields of each name in order; names in table order differ
// between two maps, so the text lists them sorted.
std::string Describe(zn::HttpRequest const& request) {
  std::string text = std::to_string(int(request.method)) + " " + std::string(View(request.target.UText())) + " " +
                     std::to_string(int(request.version)) + "\n";
  std::vector<std::string> fields;
  for (auto const& [name, values] : request.headers.Fields()) {
    std::string field;
    for (char c : View(name.text.Ref())) field += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (auto const& value : values) field += "|" + std::string(View(value.Ref()));
    fields.push_back(field);
  }
  std::sort(fields.begin(), fields.end());
  for (auto const& field : fields) text += field + "\n";
  return text;
}

std::string Outcome(boost::system::error_code ec, std::size_t consumed, zn::HttpRequest const& request) {
  if (ec) return "error " + std::to_string(ec.value());
  return "ok " + std::to_string(consumed) + "\n" + Describe(request);
}

void CheckRecord(zn::HttpRequest const& request) {
  for (unsigned char c : View(request.target.UText())) fuzz::Check(zn::targetchars[c], "a target byte outside the set");
  for (auto it = request.headers.begin(); it != request.headers.end(); ++it) {
    std::string_view const name = View(it.Name());
    std::string_view const value = View(it.Value());
    fuzz::Check(!name.empty(), "an empty field name");
    for (unsigned char c : name) fuzz::Check(zn::token[c], "a name byte outside the token set");
    for (unsigned char c : value) fuzz::Check(zn::vchar[c] || c == ' ' || c == '\t', "a value byte outside the set");
    if (!value.empty()) {
      fuzz::Check(value.front() != ' ' && value.front() != '\t', "a value with a leading blank");
      fuzz::Check(value.back() != ' ' && value.back() != '\t', "a value with a trailing blank");
    }
  }
}

class Named : public zn::HttpRequestHandler {
 public:
  void AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession>, zn::HttpRequest const&,
                               zn::HttpCompletion completion) override {
    completion({});
  }
};

zn::HttpRequestRouter const& AgentRouter() {
  static zn::HttpRequestRouter* const router = [] {
    auto* made = new zn::HttpRequestRouter;
    made->Add(HTTPMethod::POST, "/scanner/upload", std::make_unique<Named>());
    made->Add(HTTPMethod::GET, "/scanner/status", std::make_unique<Named>());
    made->Add(HTTPMethod::DELETE, "/scanner/delete", std::make_unique<Named>());
    made->Add(HTTPMethod::GET, "/scanner/notifications", std::make_unique<Named>());
    made->Add(HTTPMethod::GET, "site", std::make_unique<Named>());
    made->Add(HTTPMethod::GET, "/", std::make_unique<Named>());
    made->Add(HTTPMethod::GET, "/site/file", std::make_unique<Named>());
    return made;
  }();
  return *router;
}

void CheckOtherReaders(std::string_view text, zn::HttpRequest const& request) {
  try {
    HTTPHeaders const headers{UTF8Ref(text)};
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      fuzz::Check(headers.contains(it.Name()), "an iterated name the map does not hold");
    }
  } catch (boost::system::system_error const& error) {
    fuzz::Check(&error.code().category() == &zn::GetHttpRequestParseCategory(), "an error of another category");
  }
  try {
    ParseStatusCode(UTF8Ref(text));
  } catch (NoHTTPStatusCode const&) {
  } catch (NotANumeral const&) {
  } catch (NumeralTooLarge const&) {
  }
  UStringRef<UTF8> const phrase = ParseReasonPhrase(UTF8Ref(text));
  fuzz::Check(View(phrase).find_first_of("\r\n") == std::string_view::npos, "a phrase over two lines");
  UStringRef<UTF8> const rest = NonStatusHeaders(UTF8Ref(text));
  fuzz::Check(View(StatusHeader(UTF8Ref(text))).size() + View(rest).size() <= text.size(), "the parts overlap");
  if (request.version != 0 && request.parsedTarget.HasQuery()) {
    auto const query = request.parsedTarget.Query();
    fuzz::Check(CGIUtility::GetNameValuePairs(query).size() <= query.size() / 2 + 1, "more pairs than separators allow");
    try {
      CGIUtility::SanitizeURL(request.parsedTarget);
    } catch (InvalidURLInfoUse const&) {
    }
  }
  AgentRouter().Lookup(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  // The reader never hands the parser more than one buffer of 8192 bytes.
  if (fuzz::OverCap(size, zn::kHeaderSectionLimit + 64)) return 0;
  fuzz::InputCursor input(data, size);
  std::size_t const seedLength = input.TakeByte() % 8u;
  ConstData const seed = input.Take(seedLength);
  ConstData const head = input.Rest();

  zn::HttpRequest whole;
  boost::system::error_code wholeError;
  std::size_t const wholeConsumed = zn::HttpRequestParse(head, whole, wholeError);
  fuzz::Check(wholeConsumed <= head.size(), "more consumed than given");
  if (!wholeError) CheckRecord(whole);

  // A record that held another head first, as a connection's record does, parses to the same.
  static std::string const earlier =
      "POST /earlier?x=1 HTTP/1.0\r\nHost: a\r\nAccept: b\r\naccept: c\r\nX-1: 1\r\nX-2: 2\r\n\r\n";
  zn::HttpRequest reused;
  boost::system::error_code reusedError;
  zn::HttpRequestParse(ConstData(earlier), reused, reusedError);
  fuzz::Check(!reusedError, "the earlier head does not parse");
  reused.Reset();
  std::size_t const reusedConsumed = zn::HttpRequestParse(head, reused, reusedError);
  fuzz::CheckSameOutcome(Outcome(wholeError, wholeConsumed, whole), Outcome(reusedError, reusedConsumed, reused),
                         "a reused record and a new one differ");

  // The pieces, fed as the reader feeds them; the total consumed is bounded as it bounds it.
  zn::HttpRequest pieces;
  boost::system::error_code pieceError = zn::HttpRequestParseError::incomplete;
  std::string pending;
  std::size_t total = 0;
  for (ConstData const& piece : fuzz::Pieces(head, seed)) {
    pending.append(piece.AsChars(), piece.size());
    std::size_t const consumed = zn::HttpRequestParse(ConstData(pending), pieces, pieceError);
    fuzz::Check(consumed <= pending.size(), "more consumed than given");
    pending.erase(0, consumed);
    total += consumed;
    if (total > zn::kHeaderSectionLimit) pieceError = zn::HttpRequestParseError::header_limit_reached;
    if (pieceError != zn::HttpRequestParseError::incomplete) break;
  }
  fuzz::CheckSameOutcome(Outcome(wholeError, wholeConsumed, whole), Outcome(pieceError, total, pieces),
                         "whole and pieces differ");
  CheckOtherReaders(head.AsStringView(), whole);
  return 0;
}
