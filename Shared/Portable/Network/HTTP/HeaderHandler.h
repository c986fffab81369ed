#pragma once
// The hook through which the caller of an HTTP exchange adds request headers and reads the
// reply's. Both client engines call it once per exchange: ProcessRequestHeader with the request
// text after the fixed headers, AddSocketAddress with the connection's descriptor, and
// ProcessResponseHeader with the reply's header block in lower case. The base class writes the
// agent's throttling headers and its User-Agent line and picks the content length, the status
// and the send-back request out of the reply.

#include <cstdint>
#include <functional>

#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"
#include "Network/HTTP/TransferRateFloor.h"

// The agent's four-part build version ("1.2.3.4"), fixed when it is built.
UStringRef<UTF8> AgentBuildVersionText();

class HeaderHandler {
 public:
  using LengthCallback = std::function<void(std::uint64_t)>;

  HeaderHandler(LengthCallback lengthCallback, UStringRef<UTF8> const& agentName);
  virtual ~HeaderHandler();

  // Reads the reply's header block. The engines hand it over in lower case; the searches
  // compare bytes exactly, so they find the headers whatever their case on the wire.
  virtual void ProcessResponseHeader(UStringRef<UTF8> const& headerBlock);
  // Appends the agent's own request lines to the request text.
  virtual void ProcessRequestHeader(CopiedUString<UTF8>& request);
  // Does nothing here; registration's handler names the connection's address.
  virtual void AddSocketAddress(CopiedUString<UTF8>& request, std::int32_t descriptor);

  // Written by ProcessResponseHeader.
  bool lengthUnknown = false;
  std::uint64_t contentLength = 0;
  CopiedUString<UTF8> agentName;
  LengthCallback lengthCallback;
  std::int32_t httpStatus = 0;
  // Set by the caller before the exchange; 0 asks for no limit.
  std::uint32_t downloadBytesPerSecond = 0;
  // Set by the caller before the exchange: the most bytes of a reply body it takes into the
  // destination, 0 for no limit. A longer body fails the transfer (a longer announced length
  // before any byte of it is written), so a peer cannot fill the disk through one download.
  std::uint64_t maximumBodyBytes = 0;
  // Set by the caller before the exchange: the least the reply must bring over each window, so
  // that a peer trickling bytes cannot hold the transfer; none by default.
  TransferRateFloor rateFloor;
  bool dynamicThrottleEnabled = false;
  std::uint32_t dynamicMaxBytesPerSecond = 0;
  std::uint32_t dynamicMinBytesPerSecond = 0;
  std::uint32_t dynamicPercentage = 0;
  CopiedUString<UTF8> throttleGroup;
  // The reply asked for arrival-time records.
  bool sendBackChannel = false;
  // The exchange fetches from an outside site: its peer is verified against the CA bundle and
  // absolute redirects may change scheme and port.
  bool externalSite = false;
};

// The handler of the request functions that take their request headers as one text: that text
// replaces the base class's lines, and one named reply header is captured.
class ReplaceRequestHeaderHandler : public HeaderHandler {
 public:
  // An empty request text sends the User-Agent line alone; the response header name is given in
  // lower case with its colon ("date:").
  ReplaceRequestHeaderHandler(UStringRef<UTF8> const& requestHeaderText,
                              UStringRef<UTF8> const& responseHeaderName);
  ~ReplaceRequestHeaderHandler() override;

  void ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) override;
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override;

  CopiedUString<UTF8> capturedValue;
  CopiedUString<UTF8> responseHeaderName;
  CopiedUString<UTF8> requestHeaderText;
  CopiedUString<UTF8> transientResult;
};

// The value of the first header of that name that begins a line of the block (at its start or
// right after a CR or LF), bytes compared exactly: after the name, spaces and tabs skipped, up to
// the first NUL, CR or LF. Empty when no line begins with the name, or the name is empty.
UStringRef<UTF8> HeaderValueAtLineStart(UStringRef<UTF8> const& headerBlock, UStringRef<UTF8> const& name);
