// "socket", the sockets of "network", and "tcp state" with its names and one phrase per state.

#include <cstring>

#include "Inspectors/Mac/Network/SocketEnumeration.h"
#include "Inspectors/Mac/System/ProcessInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Inspectors/Portable/Network/NetworkInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

// Holds a SocketStateCode without checking its range; CreateTcpState filters what goes in, and
// AsString copes with any number.
class tcpstate {
 public:
  explicit tcpstate(std::uint32_t code) : m_code(code) {}
  std::uint32_t Code() const { return m_code; }

  // "tcp state".
  static char const* TypeName();

 private:
  std::uint32_t m_code;
};

char const* tcpstate::TypeName() { return "tcp state"; }

namespace {

using MacintoshPlatform::SocketIterator;

// Adapts SocketIterator to the three-function form the "sockets" property takes. The whole walk
// happens in Start, so a refusal for lack of privileges is thrown there, before the first socket
// is given out.
class SocketsOfNetwork {
 public:
  void Start(Of, network const&) { m_iterator.Start(); }
  bool Done() const { return m_iterator.Finished(); }
  inspector_socket Next(Of, network const&) { return m_iterator.Next(); }

 private:
  SocketIterator m_iterator;
};

ipv4or6_inspector_address LocalIPOfSocket(inspector_socket const& socket) {
  return ipv4or6_inspector_address(socket.Local().address);
}

// Returns false and leaves the result unconstructed when there is no peer, which is the case for
// UDP, closed and listening sockets. The null test must come before the dereference.
bool RemoteIPOfSocket(InspectorResult<ipv4or6_inspector_address> result, inspector_socket const& socket) {
  if (socket.Remote().IsNull()) return false;
  result.Construct(socket.Remote()->address);
  return true;
}

// Looked up anew on every call: the holder may have ended since the walk.
process ProcessOfConnection(inspector_socket const& socket) {
  // The cast cannot meet a negative id from ListSockets, which only keeps numbers from 0 to
  // INT32_MAX.
  return numbered_process_of_world(static_cast<unsigned long long>(socket.Pid()));
}

integer LocalPortOfSocket(inspector_socket const& socket) { return integer(std::int64_t{socket.Local().port}); }

// Absent in the same cases as the remote address, so content never sees port 0 for a missing peer.
bool RemotePortOfSocket(InspectorResult<integer> result, inspector_socket const& socket) {
  if (socket.Remote().IsNull()) return false;
  result.Construct(std::int64_t{socket.Remote()->port});
  return true;
}

boolean isTCPSocket(inspector_socket const& socket) { return boolean(socket.Protocol() == kProtocolTCP); }
boolean isUDPConnection(inspector_socket const& socket) { return boolean(socket.Protocol() == kProtocolUDP); }

// Without a recorded round trip there is no result, rather than an interval of zero.
bool RTTOfSocket(InspectorResult<time_interval> result, inspector_socket const& socket) {
  if (socket.RoundTrip().IsNull()) return false;
  result.Construct(static_cast<std::int64_t>(*socket.RoundTrip()));
  return true;
}

// A UDP socket has no TCP state, and its code kStateUdp has no name in AsString. A kernel number
// that TranslateState does not know therefore gives no state at all, not one named "UNKNOWN".
bool CreateTcpState(InspectorResult<tcpstate> result, inspector_socket const& socket) {
  if (socket.Protocol() != kProtocolTCP || socket.State() == kStateUnknown || socket.State() == kStateUnavailable)
    return false;
  result.Construct(socket.State());
  return true;
}

inspector_string AsString(tcpstate const& state) {
  // The names follow the order of SocketStateCode, starting at 1, so code 5 reads entry 4,
  // "ESTABLISHED". A code added in the middle of that enumeration needs its name at the same place
  // here.
  static constexpr char const* kNames[] = {"CLOSED",     "LISTENING",   "SYN_SENT", "SYN_RECEIVED", "ESTABLISHED",
                                           "FIN_WAIT1",  "FIN_WAIT2",   "CLOSE_WAIT", "CLOSING",    "LAST_ACK",
                                           "TIME_WAIT",  "DELETE_TCB",  "UNKNOWN",  "UNAVAILABLE"};
  std::uint32_t const code = state.Code();
  // The lower bound is tested before 1 is subtracted, since code 0 would wrap to a huge index.
  // Code 15 lies past the 14 names and gives "UNKNOWN".
  char const* const name = code >= 1 && code <= std::size(kNames) ? kNames[code - 1] : "UNKNOWN";
  auto const* bytes = reinterpret_cast<unsigned char const*>(name);
  return inspector_string(UStringRef<UTF8>(bytes, bytes + std::strlen(name)));
}

// The code is a template argument so that each state phrase gets its own plain function to
// register, with no stored data.
template <std::uint32_t Code>
boolean StateIs(tcpstate const& state) {
  return boolean(state.Code() == Code);
}

using S = inspector_socket;

// The constants from here on tie phrases, in singular and plural, to the functions above; nothing
// else in this code refers to them by name.
Type<inspector_socket, NotFingerprintable> const socketType;
IteratedPropertyOfObject<SocketsOfNetwork, S, network> const sockets("socket", "sockets", &SocketsOfNetwork::Start,
                                                                     &SocketsOfNetwork::Done, &SocketsOfNetwork::Next,
                                                                     &SocketsOfNetwork::Next, nullptr);
Property<S, ipv4or6_inspector_address> const localAddress("local address", "local addresses", LocalIPOfSocket,
                                                          nullptr);
// Registered with the form that returns bool, because this property may be absent, while the local
// address always exists.
Property<S, ipv4or6_inspector_address> const remoteAddress("remote address", "remote addresses", RemoteIPOfSocket,
                                                           nullptr);
Property<S, process> const processOfSocket("process", "processes", ProcessOfConnection, nullptr);
Property<S, integer> const localPort("local port", "local ports", LocalPortOfSocket, nullptr);
Property<S, integer> const remotePort("remote port", "remote ports", RemotePortOfSocket, nullptr);
Property<S, boolean> const tcp("tcp", "tcps", isTCPSocket, nullptr);
Property<S, boolean> const udp("udp", "udps", isUDPConnection, nullptr);
Property<S, time_interval> const rtt("rtt", "rtts", RTTOfSocket, nullptr);

Type<tcpstate, NotFingerprintable> const tcpStateType;
// The text is derived from the state's code and a constant list alone, which is what the last
// argument declares.
Cast<tcpstate, inspector_string> const tcpStateAsString("string", AsString, DependsOnlyOnParameters);
// The state phrases below belong to the state, not to the socket, so they can only be asked where
// CreateTcpState gives one.
Property<S, tcpstate> const tcpStateOfSocket("tcp state", "tcp states", CreateTcpState, nullptr);
// For a socket from ListSockets that has a state, exactly one of these phrases is true, since each
// compares with a different code.
Property<tcpstate, boolean> const closed("closed", "closeds", StateIs<kStateClosed>, nullptr);
Property<tcpstate, boolean> const listening("listening", "listenings", StateIs<kStateListening>, nullptr);
Property<tcpstate, boolean> const synSent("syn sent", "syn sents", StateIs<kStateSynSent>, nullptr);
Property<tcpstate, boolean> const synReceived("syn received", "syn receiveds", StateIs<kStateSynReceived>, nullptr);
Property<tcpstate, boolean> const established("established", "establisheds", StateIs<kStateEstablished>, nullptr);
Property<tcpstate, boolean> const finWaitOne("fin wait one", "fin wait ones", StateIs<kStateFinWait1>, nullptr);
Property<tcpstate, boolean> const finWaitTwo("fin wait two", "fin wait twos", StateIs<kStateFinWait2>, nullptr);
Property<tcpstate, boolean> const closeWait("close wait", "close waits", StateIs<kStateCloseWait>, nullptr);
Property<tcpstate, boolean> const closing("closing", "closings", StateIs<kStateClosing>, nullptr);
Property<tcpstate, boolean> const lastAck("last ack", "last acks", StateIs<kStateLastAck>, nullptr);
Property<tcpstate, boolean> const timeWait("time wait", "time waits", StateIs<kStateTimeWait>, nullptr);
// TranslateState has no kernel number for this code, so the phrase is false for sockets that come
// from ListSockets.
Property<tcpstate, boolean> const deleteTcb("delete tcb", "delete tcbs", StateIs<kStateDeleteTcb>, nullptr);

}  // namespace
