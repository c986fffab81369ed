// A registration reply's header block as a relay could send it: each of the ten named headers
// and "date" taken only from a line that begins with its name, and the computer-id, server,
// version, status and persistent-connection values read from what was captured. The first four
// bytes are the stored report sequence numbers. Checks: nothing read grows beyond its input, a
// read computer id is never 0, a read port lies in 1 to 65534, and the bookkeeping stores or
// asks only what its rules allow.

#include <string>

#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Relays/Registration/Reply/RegistrationReply.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint32_t const stored = std::uint32_t(input.TakeByte()) << 8 | input.TakeByte();
  std::uint32_t const lastFull = std::uint32_t(input.TakeByte()) << 8 | input.TakeByte();
  std::string_view const block = input.RestText();
  char const* const names[] = {"x-zelnor-itclient-computerid:", "x-zelnor-clientregister-version:",
                               "x-zelnor-clientregister-status:", "x-zelnor-server:",
                               "x-zln-persistent-connection:", "date:"};
  std::string values[6];
  for (std::size_t i = 0; i < 6; ++i) {
    std::optional<std::string> const value = ITClientHeaderHandler::GetHeader(names[i], block);
    if (!value) continue;
    fuzz::Check(value->size() <= block.size(), "a header value outgrew the block");
    fuzz::Check(value->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                "a header value crossed a line end");
    values[i] = *value;
  }
  // The raw block read as each value too, so that the readers see every byte.
  for (std::string_view const text : {std::string_view(values[0]), block}) {
    std::optional<ComputerIdHeader> const header = ReadComputerIdHeader(text);
    if (!header) continue;
    fuzz::Check(header->computerId != 0, "a computer id of 0 was read");
    fuzz::Check(header->listenPort >= 1 && header->listenPort <= 65534, "a listen port out of range was read");
    fuzz::Check(header->hasBookkeeping || (!header->checkSequence && header->lastSequence == 0),
                "bookkeeping fields without bookkeeping");
    ReportBookkeeping const decision = DecideReportBookkeeping(*header, stored, lastFull);
    if (!header->hasBookkeeping) {
      fuzz::Check(!decision.storeSequence && decision.refresh == ReportBookkeeping::Refresh::None &&
                      !decision.purgeMark && !decision.resetLogger,
                  "a header without bookkeeping changed the reports");
    } else {
      fuzz::Check(decision.purgeMark && *decision.purgeMark == header->lastSequence, "the purge mark is not field 5");
      if (decision.storeSequence) {
        fuzz::Check(*decision.storeSequence == header->lastSequence + 1u ||
                        *decision.storeSequence == header->lastSequence + 2u,
                    "a sequence number stored that is not the server's next");
      }
      if (!header->checkSequence) {
        fuzz::Check(!decision.storeSequence && decision.refresh == ReportBookkeeping::Refresh::None,
                    "an unchecked sequence changed the reports");
      }
      fuzz::Check(!decision.resetLogger || decision.refresh == ReportBookkeeping::Refresh::Full,
                  "the logger reset without a full refresh");
    }
  }
  for (std::string_view const text : {std::string_view(values[3]), block}) {
    ServerIdentity const server = ReadServerIdentity(text);
    fuzz::Check(server.name.size() <= text.size(), "a server name outgrew its header");
    fuzz::Check(server.name.empty() || server.name.back() != ' ', "a server name kept its trailing spaces");
  }
  std::string const version = ReadVersionHeader(values[1]);
  fuzz::Check(version.size() <= values[1].size() && version.find(' ') == std::string::npos,
              "a version kept a space or outgrew its header");
  (void)ReadRegistrationStatus(values[2]);
  std::uint32_t const code = ReadPersistentConnectionCode(values[4]);
  fuzz::Check(!PersistentConnectionMessage(code).empty(), "a persistent-connection code without a message");
  return 0;
}
