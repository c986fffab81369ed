#pragma once
// The items the action manager queues for the IO manager thread that carry a payload of their own.

#include <cstdint>
#include <string>
#include <utility>

#include "Client/UIChannel/Queues/UIDataKinds.h"

// The user interface forgets everything about the action.
class UIRemoveAllData : public UIData {
 public:
  explicit UIRemoveAllData(std::uint64_t actionId) : UIData(KindNumber(UIDataKind::RemoveAllData)), actionId(actionId) {}
  std::uint64_t actionId;
};

// The content of a site metadata file.
class UISiteCorvaneTagsData : public UIData {
 public:
  explicit UISiteCorvaneTagsData(std::string text)
      : UIData(KindNumber(UIDataKind::SiteCorvaneTagsData)), text(std::move(text)) {}
  std::string text;
};
