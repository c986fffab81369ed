// A metadata service's token reply, which goes back into the next request's header: whatever
// the bytes, a token taken as usable adds exactly its one header line, and nothing of it can
// start a line of its own.

#include <string>

#include "Client/InspectorContexts/CloudContext/ClientCloudContext.h"
#include "Client/InspectorContexts/CloudContext/CloudHeaderHandler.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string const token(reinterpret_cast<char const*>(data), size);
  if (!IsUsableMetadataToken(token, ClientCloudContext::kTokenLimit)) return 0;
  fuzz::Check(size <= ClientCloudContext::kTokenLimit, "a usable token is bounded");
  AWSHeaderHandler handler(0, token, nullptr);
  CopiedUString<UTF8> request;
  handler.ProcessRequestHeader(request);
  std::string const text(AsStringView(request.Ref()));
  std::string const line = "X-aws-ec2-metadata-token: " + token + "\r\n";
  fuzz::Check(text.size() >= line.size() && text.compare(text.size() - line.size(), line.size(), line) == 0,
              "the token line ends the request text");
  std::size_t breaks = 0;
  for (char const c : line) breaks += c == '\r' || c == '\n' ? 1 : 0;
  fuzz::Check(breaks == 2, "the token adds one line");
  return 0;
}
