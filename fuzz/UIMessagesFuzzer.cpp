// "ClientToUI" documents as the UI program reads them: every message element of the document is
// read into every message class. A reading may fail only with an exception; a message that was
// read writes a document that reads back into the same document.

#include <string>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Messages/OfferMessages.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Formats/XML/XMLTreeParser.h"
#include "fuzz/FuzzInput.h"

namespace {

template <typename Message>
std::string Written(Message const& message) {
  return std::string(AsStringView(ConvertToXML(message).Ref()));
}

template <typename Message>
void ReadAs(XMLElement const& element) {
  Message message{};
  try {
    XMLLoad(element, message);
  } catch (std::exception const&) {
    return;
  }
  std::string const first = Written(message);
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(first));
  fuzz::Check(root && root->Children().size() == 1, "a written message is one element of the root");
  Message again{};
  XMLLoad(root->Children().front(), again);
  fuzz::CheckSameOutcome(first, Written(again), "a written message reads back into itself");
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
  }
  return 0;
}
