// The header of an action message read into the action's record. The first byte chooses the
// reading mode (bit 0: context only, bit 1: every activate-when), the next four the lengths of
// the pieces the header is fed in; the record made from the pieces, read while the reader wants
// more, must be the one made from the whole, and every value must stay within its bound.

#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/Messages/ActionFieldReceiver.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/StructuredFields.h"
#include "fuzz/FuzzInput.h"

namespace {

std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

template <std::size_t N>
std::string Raw(ActionRawField<N> const& field) {
  fuzz::Check(field.Text().size() <= N, "a raw value beyond its capacity");
  return std::string(field.Text());
}

std::string Outcome(ActionData const& a, ActionFieldReceiver const& r) {
  fuzz::Check(a.constraintCode <= ActionData::kMaxActivateWhenCount, "the activate-when count beyond its bound");
  fuzz::Check(a.parameters->Count() <= ActionFieldReceiver::kMaxParameterFields, "more parameters than fields taken");
  for (CopiedUString<UTF8> const* text : {&a.siteContext, &a.corvaneContext, &a.uiName, &a.distributor, &a.issuerName,
                                          &a.uiEndUserGroup, &a.uiProgressTitle, &a.uiProgressText,
                                          &a.uiShortDescription, &a.uiConfirmationMessage, &a.lockingExempt,
                                          &a.postActionMessageTitle, &a.postActionMessageText})
    fuzz::Check(text->Ref().size() <= ActionFieldReceiver::kMaxTextBytes, "a text beyond its bound");
  // Where the body starts is known only when the header was read to its end; a false guard ends
  // the reading wherever the caller's piece ended.
  std::string out = (a.constrained ? std::string("-") : std::to_string(a.bodyRange.first)) + "|" + std::to_string(a.contentType) + "|" +
                    std::to_string(a.constraintCode) + "|" + std::to_string(a.constrained) + "|" +
                    std::to_string(a.trivial) + "|" + std::to_string(a.uiAutorunSeconds) + "|" +
                    std::to_string(a.uiAllowPostponeSeconds) + "|" + std::to_string(a.uiRemoteConsoles) + "|" +
                    std::to_string(a.uiRequestSave) + "|" + std::to_string(a.postActionShutdownAllowCancel) + "|" +
                    std::to_string(a.postActionShutdownPostponeSeconds) + "|" + Raw(a.actionUI1) + "|" +
                    Raw(a.distributionPeriod) + "|" + Raw(a.postActionShutdown) + "|" + Raw(a.uiDeadlineToRun);
  for (CopiedUString<UTF8> const* text : {&a.siteContext, &a.corvaneContext, &a.uiName, &a.uiEndUserGroup,
                                          &a.lockingExempt, &r.activateWhenText})
    out += "|" + Text(*text);
  for (std::uint32_t i = 0; i < a.parameters->Count(); ++i)
    out += "|" + Text((*a.parameters)[i].name) + "=" + Text((*a.parameters)[i].value);
  return out;
}

std::string Read(std::vector<ConstData> const& pieces, bool contextOnly, bool every) {
  ActionData action;
  ActionFieldReceiver receiver(action, every, contextOnly, nullptr);
  MessageMaker message(receiver);
  LineMaker lines(message);
  try {
    lines.Start();
    for (ConstData const piece : pieces) {
      if (!receiver.readMore) break;
      lines.Receive(piece);
    }
    lines.ReceiveEnd();
  } catch (InvalidMIMEData const&) {
    // A content type the structured-field parser refuses.
    return "invalid MIME data";
  } catch (DataOverflow const&) {
    // A "micalg" name longer than any digest's.
    return "data overflow";
  }
  return Outcome(action, receiver);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static bool const installed = [] {
    ActionParameterTable::SetTranscodeFunctions(&ClientUTF8ToLocal, &ClientUTF8ToVkf, &ClientVkfToUTF8);
    return true;
  }();
  (void)installed;
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte();
  ConstData const seed = input.Take(4);
  ConstData const header = input.Rest();
  if (fuzz::OverCap(header.size(), 16 * 1024)) return 0;
  bool const contextOnly = (mode & 1) != 0;
  bool const every = (mode & 2) != 0;
  std::string const whole = Read({header}, contextOnly, every);
  std::string const pieces = Read(fuzz::Pieces(header, seed), contextOnly, every);
  fuzz::CheckSameOutcome(whole, pieces, "the header read in pieces differs from the header read whole");
  return 0;
}
