#pragma once
// What the content store hands the offer manager: messages that are offers, as their relevance
// changes. The offer manager implements it and installs it at start-up
// (AdviceList::SetOfferManager).

#include <cstdint>

class MessageLocation;

class OfferManagerPort {
 public:
  OfferManagerPort() = default;
  OfferManagerPort(OfferManagerPort const&) = delete;
  OfferManagerPort& operator=(OfferManagerPort const&) = delete;
  virtual ~OfferManagerPort() = default;

  virtual void AddOZKOffer(MessageLocation& location, std::uint32_t adviceIndex, bool relevanceChanged) = 0;
};
