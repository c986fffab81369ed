#include "Client/UIChannel/Messages/ProgressMessages.h"

void XMLSave(XMLWriter& writer, UIActionStatus const& value) {
  XMLSerialize(writer, "BytesDownloaded", value.bytesDownloaded);
  XMLSerialize(writer, "BytesToDownload", value.bytesToDownload);
  XMLSerialize(writer, "ActionStateString", value.actionStateString);
  XMLSerialize(writer, "MaxRetryCount", value.maxRetryCount);
}

void XMLLoad(XMLElement const& element, UIActionStatus& value) {
  XMLSerialize(element, "BytesDownloaded", value.bytesDownloaded);
  XMLSerialize(element, "BytesToDownload", value.bytesToDownload);
  XMLSerialize(element, "ActionStateString", value.actionStateString);
  XMLSerialize(element, "MaxRetryCount", value.maxRetryCount);
}

void XMLSave(XMLWriter& writer, ProgressNotification const& value) {
  XMLSave(writer, "ProgressID", value.progressID);
  XMLSave(writer, "IsOffer", value.isOffer);
  XMLSave(writer, "Status", value.status);
  XMLSerialize(writer, "Issuer", value.issuer);
  XMLSerialize(writer, "IssuedTime", value.issuedTime);
  XMLSerialize(writer, "LastChange", value.lastChange);
  XMLSerialize(writer, "Name", value.name);
  XMLSerialize(writer, "IsTrivial", value.isTrivial);
  XMLSerialize(writer, "NoUI", value.noUI);
  XMLSerialize(writer, "Destination", value.destination);
  XMLSerialize(writer, "IsGroup", value.isGroup);
  XMLSerialize(writer, "SubactionIds", value.subactionIDs);
  XMLSerialize(writer, "MetaData", value.metadata);
}

void XMLLoad(XMLElement const& element, ProgressNotification& value) {
  XMLLoad(element, "ProgressID", value.progressID);
  XMLLoad(element, "IsOffer", value.isOffer);
  XMLLoad(element, "Status", value.status);
  XMLSerialize(element, "Issuer", value.issuer);
  XMLSerialize(element, "IssuedTime", value.issuedTime);
  XMLSerialize(element, "LastChange", value.lastChange);
  XMLSerialize(element, "Name", value.name);
  XMLSerialize(element, "IsTrivial", value.isTrivial);
  XMLSerialize(element, "NoUI", value.noUI);
  XMLSerialize(element, "Destination", value.destination);
  XMLSerialize(element, "IsGroup", value.isGroup);
  XMLSerialize(element, "SubactionIds", value.subactionIDs);
  XMLSerialize(element, "MetaData", value.metadata);
}

ActionProgress::ActionProgress(std::uint64_t id, std::uint32_t state)
    : id(id),
      clientActionState(UTF8Ref(state == kReady ? "Ready" : state == kRunningThisAction ? "RunningThisAction" : "Busy")) {}

void XMLSave(XMLWriter& writer, ActionProgress const& value) {
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "ClientActionState", value.clientActionState);
}

void XMLLoad(XMLElement const& element, ActionProgress& value) {
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "ClientActionState", value.clientActionState);
}

void XMLSave(XMLWriter& writer, DownloadProgress const& value) {
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "TotalIsValid", value.totalIsValid);
  XMLSave(writer, "TotalBytes", value.totalBytes);
  XMLSave(writer, "CollectedBytes", value.collectedBytes);
}

void XMLLoad(XMLElement const& element, DownloadProgress& value) {
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "TotalIsValid", value.totalIsValid);
  XMLLoad(element, "TotalBytes", value.totalBytes);
  XMLLoad(element, "CollectedBytes", value.collectedBytes);
}

void XMLSave(XMLWriter& writer, StartingDownload const& value) { XMLSave(writer, "ID", value.id); }
void XMLLoad(XMLElement const& element, StartingDownload& value) { XMLLoad(element, "ID", value.id); }
