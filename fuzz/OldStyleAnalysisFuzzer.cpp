// An old-style analysis as the action site delivers it: the input is the MIME message. The
// reader passes the body's lines on only for a top-level body of the analysis type, keeps its
// context fields within their bounds, and gives the same lines and fields however the message
// is cut into pieces.

#include <string>
#include <string_view>

#include "Client/Reports/ReportManager/OldStyleAnalysisReader.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "fuzz/FuzzInput.h"

namespace {

class Lines : public LineReceiver {
 public:
  void Start(unsigned long long) override { text += "<start>"; }
  void Receive(ConstData data) override { text += std::string(data.AsStringView()); }
  void ReceiveLineBreak(Range<unsigned long long>) override { text += "\n"; }
  void ReceiveEnd(unsigned long long) override { text += "<end>"; }
  std::string text;
};

std::string Read(std::vector<ConstData> const& pieces) {
  Lines lines;
  std::string outcome;
  try {
    OldStyleAnalysisReader reader(lines);
    MessagePartMaker parts(reader);
    MessageMaker maker(parts);
    LineMaker splitter(maker);
    splitter.Start(0);
    for (ConstData piece : pieces) splitter.Receive(piece);
    splitter.ReceiveEnd();
    fuzz::Check(reader.SiteContext().size() <= 1024, "a site context past its bound");
    fuzz::Check(reader.CorvaneContext().size() <= 64, "a message context past its bound");
    fuzz::Check(reader.Fed() || lines.text.empty(), "lines passed on without an analysis body");
    outcome = (reader.Fed() ? "fed|" : "none|") + reader.SiteContext() + "|" + std::string(reader.CorvaneContext());
  } catch (...) {
    outcome = "failed";
  }
  return outcome + "|" + lines.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(input.TakeByte() % 8);
  ConstData const message = input.Rest();
  std::string const whole = Read({message});
  std::string const cut = Read(fuzz::Pieces(message, seed));
  if (whole != "failed|" && cut != "failed|") fuzz::CheckSameOutcome(whole, cut, "the message read in pieces");
  return 0;
}
