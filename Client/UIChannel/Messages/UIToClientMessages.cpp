#include "Client/UIChannel/Messages/UIToClientMessages.h"

#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"

namespace {

constexpr char kOriginator[] = "Originator";

void SaveOriginator(XMLWriter& writer, UIOriginator const& value) {
  XMLSerialize(writer, kOriginator, value.originator);
}

// The first "Originator" child counts; none leaves it absent.
void LoadOriginator(XMLElement const& element, UIOriginator& value) {
  for (XMLElement const& child : element.Children()) {
    if (AsStringView(child.Name()) == kOriginator) {
      value.originator = NullOr<UIText>(UIText(child.GetValue()));
      return;
    }
  }
  value.originator = NullOr<UIText>();
}

// A 32-bit field read through the 64-bit numeral, so that a value just above the range is refused
// as too large rather than wrapped.
void LoadUInt32(XMLElement const& element, char const* name, std::uint32_t& value) {
  std::uint64_t wide = value;
  XMLLoad(element, name, wide);
  if (wide > 0xFFFFFFFFull) throw NumeralTooLarge();
  value = static_cast<std::uint32_t>(wide);
}

// The requests that name one action or offer by "ID", with their originator.
template <typename Request>
void SaveIDRequest(XMLWriter& writer, Request const& value) {
  XMLSave(writer, "ID", value.id);
  SaveOriginator(writer, value);
}

template <typename Request>
void LoadIDRequest(XMLElement const& element, Request& value) {
  XMLLoad(element, "ID", value.id);
  LoadOriginator(element, value);
}

}  // namespace

bool UIOriginator::IsFromChildUI() const {
  return !originator.IsNull() && AsStringView(originator->Ref()) == std::string_view(kChildUIOriginator);
}

void XMLSave(XMLWriter& writer, ReadyForData const& value) {
  XMLSave(writer, "ProtocolVersionMin", value.protocolVersionMin);
  XMLSave(writer, "ProtocolVersionMax", value.protocolVersionMax);
  XMLSave(writer, "NewProtocolVersionMin", value.newProtocolVersionMin);
  XMLSave(writer, "NewProtocolVersionMax", value.newProtocolVersionMax);
  XMLSave(writer, "ClientUIPid", static_cast<long long>(value.clientUIPid));
}

void XMLLoad(XMLElement const& element, ReadyForData& value) {
  LoadUInt32(element, "ProtocolVersionMin", value.protocolVersionMin);
  LoadUInt32(element, "ProtocolVersionMax", value.protocolVersionMax);
  LoadUInt32(element, "NewProtocolVersionMin", value.newProtocolVersionMin);
  LoadUInt32(element, "NewProtocolVersionMax", value.newProtocolVersionMax);
  long long pid = value.clientUIPid;
  XMLLoad(element, "ClientUIPid", pid);
  value.clientUIPid = pid;
}

void XMLSave(XMLWriter& writer, ActionTaken const& value) {
  XMLSave(writer, "IsCancel", value.isCancel);
  XMLSave(writer, "IsOffer", value.isOffer);
  XMLSave(writer, "ID", value.id);
  SaveOriginator(writer, value);
}

void XMLLoad(XMLElement const& element, ActionTaken& value) {
  XMLLoad(element, "IsCancel", value.isCancel);
  XMLLoad(element, "IsOffer", value.isOffer);
  XMLLoad(element, "ID", value.id);
  LoadOriginator(element, value);
}

void XMLSave(XMLWriter& writer, RemindTime const& value) {
  XMLSave(writer, "TimeObject", value.timeObject);
  SaveOriginator(writer, value);
}

void XMLLoad(XMLElement const& element, RemindTime& value) {
  XMLLoad(element, "TimeObject", value.timeObject);
  LoadOriginator(element, value);
}

void XMLSave(XMLWriter& writer, RemindInterval const& value) {
  XMLSave(writer, "TimeInterval", value.timeInterval);
  SaveOriginator(writer, value);
}

void XMLLoad(XMLElement const& element, RemindInterval& value) {
  XMLLoad(element, "TimeInterval", value.timeInterval);
  LoadOriginator(element, value);
}

void XMLSave(XMLWriter& writer, ClientUIVisibility const& value) {
  XMLSave(writer, "visible", value.visible);
  SaveOriginator(writer, value);
}

void XMLLoad(XMLElement const& element, ClientUIVisibility& value) {
  XMLLoad(element, "visible", value.visible);
  LoadOriginator(element, value);
}

void XMLSave(XMLWriter& writer, DescriptionRequest const& value) { SaveIDRequest(writer, value); }

void XMLLoad(XMLElement const& element, DescriptionRequest& value) { LoadIDRequest(element, value); }

void XMLSave(XMLWriter& writer, HideOfferMessage const& value) { XMLSave(writer, "ID", value.id); }

void XMLLoad(XMLElement const& element, HideOfferMessage& value) { XMLLoad(element, "ID", value.id); }

void XMLSave(XMLWriter& writer, LoadRequest const& value) {
  XMLSave(writer, "HREF", value.href);
  XMLSave(writer, "TabID", value.tabID);
  SaveOriginator(writer, value);
}

void XMLLoad(XMLElement const& element, LoadRequest& value) {
  XMLLoad(element, "HREF", value.href);
  XMLLoad(element, "TabID", value.tabID);
  LoadOriginator(element, value);
}

void XMLSave(XMLWriter& writer, RequestActionHistory const& value) {
  XMLSave(writer, "ProgressID", value.progressID);
  SaveOriginator(writer, value);
}

void XMLLoad(XMLElement const& element, RequestActionHistory& value) {
  XMLLoad(element, "ProgressID", value.progressID);
  LoadOriginator(element, value);
}

void XMLSave(XMLWriter& writer, RequestHistoryRange const& value) {
  XMLSave(writer, "RangeStart", value.rangeStart);
  XMLSave(writer, "RangeEnd", value.rangeEnd);
  SaveOriginator(writer, value);
}

void XMLLoad(XMLElement const& element, RequestHistoryRange& value) {
  XMLLoad(element, "RangeStart", value.rangeStart);
  XMLLoad(element, "RangeEnd", value.rangeEnd);
  LoadOriginator(element, value);
}

void XMLSave(XMLWriter& writer, ActionProgressRequest const& value) { SaveIDRequest(writer, value); }

void XMLLoad(XMLElement const& element, ActionProgressRequest& value) { LoadIDRequest(element, value); }

void XMLSave(XMLWriter& writer, DownloadProgressRequest const& value) { SaveIDRequest(writer, value); }

void XMLLoad(XMLElement const& element, DownloadProgressRequest& value) { LoadIDRequest(element, value); }

void XMLSave(XMLWriter& writer, ActionRetry const& value) { SaveIDRequest(writer, value); }

void XMLLoad(XMLElement const& element, ActionRetry& value) { LoadIDRequest(element, value); }

void XMLSave(XMLWriter& writer, UILogMessage const& value) {
  XMLSave(writer, "Message", value.message);
  XMLSave(writer, "IsDebug", value.isDebug);
  SaveOriginator(writer, value);
}

void XMLLoad(XMLElement const& element, UILogMessage& value) {
  XMLLoad(element, "Message", value.message);
  XMLLoad(element, "IsDebug", value.isDebug);
  LoadOriginator(element, value);
}

void XMLSave(XMLWriter& writer, ChildUIAppState const& value) { XMLSave(writer, "failed", value.failed); }

void XMLLoad(XMLElement const& element, ChildUIAppState& value) { XMLLoad(element, "failed", value.failed); }

void XMLSave(XMLWriter& writer, ClientUIErrorMessage const& value) {
  XMLSave(writer, "ErrorCode", value.errorCode);
  XMLSave(writer, "DebugString", value.debugString);
}

void XMLLoad(XMLElement const& element, ClientUIErrorMessage& value) {
  LoadUInt32(element, "ErrorCode", value.errorCode);
  XMLLoad(element, "DebugString", value.debugString);
}

void XMLSave(XMLWriter& writer, ActivityTracking const& value) {
  XMLSave(writer, "EventTime", value.eventTime);
  XMLSave(writer, "EventType", value.eventType);
}

void XMLLoad(XMLElement const& element, ActivityTracking& value) {
  XMLLoad(element, "EventTime", value.eventTime);
  LoadUInt32(element, "EventType", value.eventType);
}
