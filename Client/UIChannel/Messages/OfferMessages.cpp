#include "Client/UIChannel/Messages/OfferMessages.h"

void XMLSave(XMLWriter& writer, OfferNotification const& value) {
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "Category", value.category);
  XMLSave(writer, "Title", value.title);
  XMLSave(writer, "Announce", value.announce);
  XMLSave(writer, "Hidden", value.hidden);
  XMLSave(writer, "IsGroup", value.isGroup);
  XMLSave(writer, "SubactionCount", value.subactionCount);
  XMLSave(writer, "SubactionIds", value.subactionIDs);
  XMLSave(writer, "PostActionBehavior", value.postActionBehavior);
  XMLSave(writer, "MetaData", value.metadata);
  XMLSave(writer, "ActionIssueDate", value.actionIssueDate);
  XMLSave(writer, "Relevant", value.relevant);
  XMLSave(writer, "CorrelationTag", value.correlationTag);
  XMLSave(writer, "BeenAccepted", value.beenAccepted);
  XMLSave(writer, "ActionStateString", value.actionStateString);
  XMLSave(writer, "ContentID", value.contentID);
  XMLSave(writer, "SiteURL", value.siteURL);
  XMLSave(writer, "ActionTags", value.tags);
  XMLSave(writer, "EndsOn", value.endsOn);
}

void XMLLoad(XMLElement const& element, OfferNotification& value) {
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "Category", value.category);
  XMLLoad(element, "Title", value.title);
  XMLLoad(element, "Announce", value.announce);
  XMLLoad(element, "Hidden", value.hidden);
  XMLLoad(element, "IsGroup", value.isGroup);
  XMLLoad(element, "SubactionCount", value.subactionCount);
  XMLLoad(element, "SubactionIds", value.subactionIDs);
  XMLLoad(element, "PostActionBehavior", value.postActionBehavior);
  XMLLoad(element, "MetaData", value.metadata);
  XMLLoad(element, "ActionIssueDate", value.actionIssueDate);
  XMLLoad(element, "Relevant", value.relevant);
  XMLLoad(element, "CorrelationTag", value.correlationTag);
  XMLLoad(element, "BeenAccepted", value.beenAccepted);
  XMLLoad(element, "ActionStateString", value.actionStateString);
  XMLLoad(element, "ContentID", value.contentID);
  XMLLoad(element, "SiteURL", value.siteURL);
  XMLLoad(element, "ActionTags", value.tags);
  XMLLoad(element, "EndsOn", value.endsOn);
}

void XMLSave(XMLWriter& writer, OfferDescription const& value) {
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "HTMLDocument", value.htmlDocument);
}

void XMLLoad(XMLElement const& element, OfferDescription& value) {
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "HTMLDocument", value.htmlDocument);
}

void XMLSave(XMLWriter& writer, OfferRelevanceChange const& value) {
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "Relevant", value.relevant);
}

void XMLLoad(XMLElement const& element, OfferRelevanceChange& value) {
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "Relevant", value.relevant);
}

void XMLSave(XMLWriter& writer, PageAvailable const& value) { XMLSave(writer, "HTMLDocument", value.htmlDocument); }
void XMLLoad(XMLElement const& element, PageAvailable& value) { XMLLoad(element, "HTMLDocument", value.htmlDocument); }

void XMLSave(XMLWriter& writer, SiteCorvaneTagsNotification const& value) {
  XMLSave(writer, "SiteCorvaneTags", value.siteCorvaneTags);
}

void XMLLoad(XMLElement const& element, SiteCorvaneTagsNotification& value) {
  XMLLoad(element, "SiteCorvaneTags", value.siteCorvaneTags);
}
