// "ClientToUI" documents as the UI program reads them and "UIToClient" documents as the agent
// reads them: every message element of the document is read into every message class. A reading may fail only with an exception; a message that was
// read and written once (which leaves out what XML cannot carry, such as a zero byte) writes a
// document that reads back into the same document, unless it holds control characters: the
// writer marks those with a backslash, a form that is not read back.

#include <string>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Messages/OfferMessages.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Formats/XML/XMLTreeParser.h"
#include "fuzz/FuzzInput.h"

namespace {

template <typename Message>
std::string Written(Message const& message) {
  return std::string(AsStringView(ConvertToXML(message).Ref()));
}

template <typename Message>
Message ReadBack(std::string const& document) {
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(document));
  fuzz::Check(root && root->Children().size() == 1, "a written message is one element of the root");
  Message again{};
  XMLLoad(root->Children().front(), again);
  return again;
}

template <typename Message>
void ReadAs(XMLElement const& element) {
  Message message{};
  try {
    XMLLoad(element, message);
  } catch (std::exception const&) {
    return;
  }
  std::string const once = Written(ReadBack<Message>(Written(message)));
  for (unsigned char const byte : once)
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f) return;
  fuzz::CheckSameOutcome(once, Written(ReadBack<Message>(once)), "a written message reads back into itself");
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
  for (XMLElement const& element : root->Children()) {
    ReadAs<ActionRequest>(element);
    ReadAs<MessageRequest>(element);
    ReadAs<ActionScript>(element);
    ReadAs<ActionHistoryInfo>(element);
    ReadAs<ProgressNotification>(element);
    ReadAs<ActionProgress>(element);
    ReadAs<DownloadProgress>(element);
    ReadAs<StartingDownload>(element);
    ReadAs<OfferNotification>(element);
    ReadAs<OfferDescription>(element);
    ReadAs<OfferRelevanceChange>(element);
    ReadAs<PageAvailable>(element);
    ReadAs<SiteCorvaneTagsNotification>(element);
    ReadAs<RemoveRequest>(element);
    ReadAs<InitializationInfo>(element);
    ReadAs<QuietModeStart>(element);
    ReadAs<UpdatePowerHistoryIdleThreshold>(element);
    ReadAs<TrayModeMessage>(element);
    ReadAs<MainDialogEnable>(element);
    ReadAs<ReadyForData>(element);
    ReadAs<ActionTaken>(element);
    ReadAs<RemindTime>(element);
    ReadAs<RemindInterval>(element);
    ReadAs<ClientUIVisibility>(element);
    ReadAs<DescriptionRequest>(element);
    ReadAs<HideOfferMessage>(element);
    ReadAs<LoadRequest>(element);
    ReadAs<RequestActionHistory>(element);
    ReadAs<RequestHistoryRange>(element);
    ReadAs<ActionProgressRequest>(element);
    ReadAs<DownloadProgressRequest>(element);
    ReadAs<ActionRetry>(element);
    ReadAs<UILogMessage>(element);
    ReadAs<ClientUIErrorMessage>(element);
    ReadAs<ActivityTracking>(element);
  }
  return 0;
}
