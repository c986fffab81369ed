#include "Client/UIChannel/UINoticeItems.h"

UIOfferData::UIOfferData(UIOfferData const& other)
    : UIOfferData(other.offerID, other.title, other.category, other.pageHTML, other.userGroup, other.metadata,
                  other.correlationTag, other.actionState, other.includeRemoteSessions, other.announce, other.isGroup,
                  other.relevant, other.beenAccepted, other.subactionCount, other.subactionIDs,
                  other.postActionCommand, other.issueDate, other.contentID, other.siteURL, other.actionTags,
                  other.endsOn) {
  acceptingUser = other.acceptingUser;
  declined = other.declined;
  acceptedByUser = other.acceptedByUser;
  childUIAccepted = other.childUIAccepted;
  errorNumber = other.errorNumber;
}
