// The request and response documents of the local compliance interface, which local programs
// and the agent send each other, and the frames they travel in. The first byte picks the
// reader. What reads is written again and must read back the same; frames fed in pieces give
// what the whole gives.

#include <optional>
#include <string>
#include <vector>

#include "Client/Daemon/Compliance/Documents/ClientCompliance.h"
#include "fuzz/FuzzInput.h"

namespace {

// A false return and a number failure both count as a proper refusal of the text. Anything else
// thrown leaves the function and ends the run as a failure. The written text is never compared
// with the input, only the fields read back from it.
void ReadRequest(std::string const& text) {
  ClientComplianceRequest request;
  bool read = false;
  try {
    read = ClientComplianceRequestRead(text, request);
  } catch (ClientComplianceNumberFailure const&) {
    return;
  }
  if (!read) return;
  ClientComplianceRequest again;
  fuzz::Check(ClientComplianceRequestRead(ClientComplianceRequestWrite(request), again), "a written request does not read");
  fuzz::Check(again.type == request.type && again.url == request.url && again.doc == request.doc &&
                  again.flags == request.flags,
              "a request does not read back the same");
}

// Unlike the request reader, this one returns the document and reports refusal only by throwing,
// so the four types caught here are the whole list of accepted failures.
void ReadResponse(std::string const& text) {
  ClientComplianceResponse response;
  try {
    response = ClientComplianceResponseRead(text);
  } catch (ClientComplianceResponseReadFailure const&) {
    return;
  } catch (ClientComplianceResponseBadDocumentType const&) {
    return;
  } catch (ClientComplianceResponseTypeFailure const&) {
    return;
  } catch (ClientComplianceNumberFailure const&) {
    return;
  }
  // This second read stands outside the try on purpose of the check: a refusal of text the writer
  // itself made is not caught and ends the run.
  ClientComplianceResponse const again = ClientComplianceResponseRead(ClientComplianceResponseWrite(response));
  fuzz::Check(again.type == response.type && again.items == response.items, "a response does not read back the same");
  // The progress fields are compared for this type only; a difference in them under another type
  // passes unnoticed.
  if (response.type == kClientComplianceTypeProgress)
    fuzz::Check(again.progressState == response.progressState && again.progressError == response.progressError &&
                    again.progressPercent == response.progressPercent,
                "a response's progress does not read back the same");
}

// Turns one way of feeding into a single string that can be compared with another. Documents "ab"
// and "c" give "2:ab;1:c;", and the length in front keeps a document that itself holds ";" from
// looking like two.
std::string Frames(std::vector<ConstData> const& pieces, std::uint32_t limit) {
  ClientComplianceFrameReader reader(limit);
  std::string out;
  try {
    for (ConstData const piece : pieces) {
      reader.Feed(fuzz::AsString(piece));
      // One piece may complete several frames or none, so the reader is drained before the next
      // piece is fed.
      while (std::optional<std::string> document = reader.Next()) {
        fuzz::Check(document->size() <= limit, "a frame past the limit came out");
        out += std::to_string(document->size()) + ":" + *document + ";";
      }
    }
  } catch (ClientComplianceFrameTooLarge const&) {
    // Documents that came out before the failure stay in the text, so both feedings must also
    // agree on how many there were.
    out += "too large";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  ConstData const rest = input.Rest();
  switch (choice % 3u) {
    case 0:
      ReadRequest(fuzz::AsString(rest));
      break;
    case 1:
      ReadResponse(fuzz::AsString(rest));
      break;
    default: {
      // Only first bytes with remainder 2 get here, 2 to 254, so the limit runs from 3 to 255 and
      // a short input can exceed it.
      std::uint32_t const limit = 1u + choice;
      std::string const whole = Frames({rest}, limit);
      std::string const pieces = Frames(fuzz::Pieces(rest, rest), limit);
      fuzz::CheckSameOutcome(whole, pieces, "frames fed in pieces differ from the whole");
      break;
    }
  }
  return 0;
}
