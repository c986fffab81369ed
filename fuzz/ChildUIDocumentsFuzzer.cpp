// "UIToClient" documents as the hosted child UI program writes them, taken by the UI's child
// session: its first "ReadyForData" under every mode and version 3 flag, and the whole document
// relayed to the agent. Nothing may escape; an accepted ready answers versions 1 and a new version
// the mode allows; the interval kept for the next child is the document's first readable one; an
// offer the child took is marked accepted.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/ChildUI/ChildUISession.h"
#include "ClientUI/ClientUISession.h"
#include "Formats/XML/XMLTreeParser.h"
#include "fuzz/FuzzInput.h"

namespace {

void CheckReady(XMLElement const& ready) {
  for (std::uint32_t const mode : {0u, 1u, 2u}) {
    for (bool const version3 : {false, true}) {
      ReadyForData answer;
      ChildStartResult const result = ChildUISession::AnswerReady(ready, mode, version3, answer);
      fuzz::Check(result.osError == 0, "the exchange's outcome carries no OS error");
      fuzz::Check(result.code == ChildStartResult::kSuccess || result.code == ChildStartResult::kNotReady ||
                      result.code == ChildStartResult::kVersionMismatch,
                  "the exchange ends in success, 39 or 41");
      if (result.code != ChildStartResult::kSuccess) continue;
      std::uint32_t const chosen = answer.newProtocolVersionMax;
      fuzz::Check(answer.protocolVersionMin == 1 && answer.protocolVersionMax == 1, "only version 1 is spoken");
      fuzz::Check(answer.newProtocolVersionMin == chosen, "one new version is chosen");
      fuzz::Check(mode == 0 ? chosen == 1 : chosen == 2 || chosen == 3, "the new version fits the mode");
      fuzz::Check(!version3 || chosen == 3, "version 3 is kept to");
    }
  }
}

template <typename Message>
std::vector<Message> Readable(XMLElement const& root) {
  std::vector<Message> list;
  for (XMLElement const& child : root.Children()) {
    if (AsStringView(child.Name()) != std::string_view(Message::kElement)) continue;
    try {
      list.push_back(LoadMessage<Message>(child));
    } catch (std::exception const&) {
    }
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::unique_ptr<XMLElement> root;
  try {
    root = SimpleXML::ParseXMLToTree(UStringRef<UTF8>(data, data + size));
  } catch (std::exception const&) {
    return 0;
  }
  if (!root) return 0;
  for (XMLElement const& child : root->Children()) {
    if (AsStringView(child.Name()) == std::string_view(ReadyForData::kElement)) {
      CheckReady(child);
      break;
    }
  }

  // A session that was told of a child program but never ticked: nothing is started.
  PipeWriter writer;
  ClientUISessionServices services;
  services.clock = [] { return Instant(1'700'000'000'000'000); };
  ClientUISession session(NullOr<UIText>(UIText(UTF8Ref("en"))), NullOr<UIText>(), writer, std::move(services));
  std::vector<OfferNotification> offers(3);
  for (std::size_t at = 0; at < offers.size(); ++at) offers[at].id = at + 1;
  session.Offers().UpdateOffers(offers, {});
  ChildUISession child(session);
  child.PassOnChildDocument(*root);

  std::vector<RemindInterval> const intervals = Readable<RemindInterval>(*root);
  TimeInterval const kept = session.PersistentStartupData().settings.remindInterval;
  fuzz::Check(intervals.empty() ? kept == TimeInterval(0) : kept == intervals.front().timeInterval,
              "the first interval is kept for the next child");
  std::set<std::uint64_t> taken;
  for (ActionTaken const& answer : Readable<ActionTaken>(*root)) taken.insert(answer.id);
  for (auto const& [id, offer] : session.Offers().Offers())
    fuzz::Check(offer.BeenAccepted == (taken.count(id) != 0), "exactly the offers the child took are accepted");
  return 0;
}
