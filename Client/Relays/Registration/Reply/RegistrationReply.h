#pragma once
// What the agent reads of a registration reply, apart from the manager so that its fuzz target
// links nothing else: the computer-id header with its listen port and report bookkeeping, the
// server's id and name, the version headers, the status words and the persistent-connection
// eligibility code. Every reader takes outside text and bounds what it builds from it: numbers
// that overflow do not read, and nothing grows beyond the text given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "x-zelnor-itclient-computerid": "{id},{second},{port}[,{flag},{last}[,{mark}]]".
struct ComputerIdHeader {
  std::uint64_t computerId = 0;
  std::uint16_t listenPort = 0;
  // Fields 4 and 5 are present and field 4 begins with "0" or "1".
  bool hasBookkeeping = false;
  // Field 4 begins with "1": the server checks the report sequence.
  bool checkSequence = false;
  // Field 5: the last report sequence number the server holds.
  std::uint32_t lastSequence = 0;
  // Field 6, 0 when absent: the sequence number of the server's last full report mark.
  std::uint32_t fullReportMark = 0;
};

// None when the id is not one or more digits greater than 0 followed by ",", the second field is
// not followed by ",", or the port is not 1 to 65534 (its digits followed by the end or ",").
std::optional<ComputerIdHeader> ReadComputerIdHeader(std::string_view text);

// What the reply's bookkeeping asks of the report side, given the stored "ReportSequenceNumber"
// and the last full report sequence number.
struct ReportBookkeeping {
  enum class Refresh : std::uint8_t { None, Full, Partial };
  std::optional<std::uint32_t> storeSequence;
  Refresh refresh = Refresh::None;
  // The first report of a partial refresh.
  std::uint32_t partialFrom = 0;
  bool resetLogger = false;
  // Purge the usage logger up to this mark (always, when the header carries bookkeeping).
  std::optional<std::uint32_t> purgeMark;
};

ReportBookkeeping DecideReportBookkeeping(ComputerIdHeader const& header, std::uint32_t reportSequenceNumber,
                                          std::uint32_t lastFullReportSequenceNumber);

// "x-zelnor-server": "{id};{name}". The id is the text before the first ";" without trailing
// spaces read as unsigned 32-bit decimal, 0 when it does not read; the name is the text after
// that ";" up to the next one, without trailing spaces, only when the id read.
struct ServerIdentity {
  std::uint32_t id = 0;
  std::string name;
};
ServerIdentity ReadServerIdentity(std::string_view text);

// A version header without leading ASCII white space, cut before its first space.
std::string ReadVersionHeader(std::string_view text);

// The status words of "x-zelnor-clientregister-status", compared without regard to case.
enum class RegistrationStatus : std::uint8_t {
  Other,
  InvalidSequenceNumber,
  RelayRejectClient,
  ClientSignatureRequired,
  InvalidRegistrationSignature,
};
RegistrationStatus ReadRegistrationStatus(std::string_view text);

// True when the text equals the word without regard to ASCII case.
bool EqualsIgnoringCase(std::string_view text, std::string_view word);

// "x-zln-persistent-connection" after leading white space as a decimal code; 1 when it does not
// read. The message the agent logs for a code.
std::uint32_t ReadPersistentConnectionCode(std::string_view text);
std::string_view PersistentConnectionMessage(std::uint32_t code);
