#include "Client/UIChannel/Messages/ActionMessages.h"

NullOr<Instant> ActionRequest::Deadline() const {
  if (deadline.IsNull()) return NullOr<Instant>();
  return NullOr<Instant>(static_cast<Instant>(*deadline));
}

void XMLSave(XMLWriter& writer, ActionRequest const& value) {
  XMLSerialize(writer, "PreActionMessage", value.preActionMessage);
  XMLSerialize(writer, "Deadline", value.deadline);
  XMLSave(writer, "ShortDescription", value.description);
  XMLSerialize(writer, "Preview", value.preview);
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "Title", value.title);
  XMLSave(writer, "Cancellable", value.cancellable);
  XMLSave(writer, "Restart", value.restart);
  XMLSave(writer, "Shutdown", value.shutdown);
  XMLSave(writer, "IncludedCommand", value.includedCommand);
  XMLSave(writer, "ForceRun", value.forceRun);
  XMLSave(writer, "RequestSave", value.requestSave);
  XMLSave(writer, "UseCannedStrings", value.useCannedStrings);
  XMLSerialize(writer, "SourceActionTitle", value.sourceActionTitle);
  XMLSerialize(writer, "MetaData", value.metadata);
  XMLSave(writer, "ContentID", value.contentID);
  XMLSave(writer, "SiteURL", value.siteURL);
  XMLSave(writer, "ActionTags", value.tags);
  XMLSave(writer, "EndsOn", value.endsOn);
}

void XMLLoad(XMLElement const& element, ActionRequest& value) {
  XMLSerialize(element, "PreActionMessage", value.preActionMessage);
  XMLSerialize(element, "Deadline", value.deadline);
  XMLLoad(element, "ShortDescription", value.description);
  XMLSerialize(element, "Preview", value.preview);
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "Title", value.title);
  XMLLoad(element, "Cancellable", value.cancellable);
  XMLLoad(element, "Restart", value.restart);
  XMLLoad(element, "Shutdown", value.shutdown);
  XMLLoad(element, "IncludedCommand", value.includedCommand);
  XMLLoad(element, "ForceRun", value.forceRun);
  XMLLoad(element, "RequestSave", value.requestSave);
  XMLLoad(element, "UseCannedStrings", value.useCannedStrings);
  XMLSerialize(element, "SourceActionTitle", value.sourceActionTitle);
  XMLSerialize(element, "MetaData", value.metadata);
  XMLLoad(element, "ContentID", value.contentID);
  XMLLoad(element, "SiteURL", value.siteURL);
  XMLLoad(element, "ActionTags", value.tags);
  XMLLoad(element, "EndsOn", value.endsOn);
}

void XMLSave(XMLWriter& writer, MessageRequest const& value) {
  XMLSave(writer, "IsCompletionMessage", value.isCompletionMessage);
  XMLSerialize(writer, "Timeout", value.timeout);
  XMLSave(writer, "Title", value.title);
  XMLSave(writer, "Message", value.message);
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "ActionState", value.actionState);
}

void XMLLoad(XMLElement const& element, MessageRequest& value) {
  XMLLoad(element, "IsCompletionMessage", value.isCompletionMessage);
  XMLSerialize(element, "Timeout", value.timeout);
  XMLLoad(element, "Title", value.title);
  XMLLoad(element, "Message", value.message);
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "ActionState", value.actionState);
}

MessageRequestElement::MessageRequestElement(MessageRequest const& request, UIText group, bool includeRemote,
                                             Instant now)
    : request(request),
      expiry(request.timeout.IsNull() ? NullOr<Instant>() : NullOr<Instant>(now + *request.timeout)),
      group(std::move(group)),
      includeRemote(includeRemote) {}

void XMLSave(XMLWriter& writer, ActionScript const& value) {
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "Type", value.type);
  XMLSave(writer, "Body", value.body);
}

void XMLLoad(XMLElement const& element, ActionScript& value) {
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "Type", value.type);
  XMLLoad(element, "Body", value.body);
}

void XMLSave(XMLWriter& writer, LocalAcceptor const& value) {
  XMLSave(writer, "UserName", value.userName);
  XMLSave(writer, "Cancelled", value.cancelled);
}

void XMLLoad(XMLElement const& element, LocalAcceptor& value) {
  XMLLoad(element, "UserName", value.userName);
  XMLLoad(element, "Cancelled", value.cancelled);
}

void XMLSave(XMLWriter& writer, ActionHistoryInfo const& value) {
  XMLSave(writer, "ProgressID", value.progressID);
  XMLSave(writer, "ActionScript", value.actionScript);
  XMLSave(writer, "ActionType", value.actionType);
  XMLSave(writer, "LineNumber", value.lineNumber);
  XMLSerialize(writer, "LocalAcceptor", value.localAcceptor);
  XMLSave(writer, "RetryCount", value.retryCount);
}

void XMLLoad(XMLElement const& element, ActionHistoryInfo& value) {
  XMLLoad(element, "ProgressID", value.progressID);
  XMLLoad(element, "ActionScript", value.actionScript);
  XMLLoad(element, "ActionType", value.actionType);
  XMLLoad(element, "LineNumber", value.lineNumber);
  XMLSerialize(element, "LocalAcceptor", value.localAcceptor);
  XMLLoad(element, "RetryCount", value.retryCount);
}
