#pragma once
// The UI's progress view of running actions: one action run's state and download counts,
// whether the agent is free, busy or running this very action, how far an action's downloads
// have come, and that its downloads are starting.

#include <cstdint>
#include <string>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "Core/Calendar.h"

// The "Status" of a progress notification; every part optional.
struct UIActionStatus {
  // 8-bit text: the action state, a run of ":key=value" segments ending in a colon.
  NullOr<std::string> actionStateString;
  NullOr<std::uint32_t> bytesDownloaded;
  NullOr<std::uint32_t> bytesToDownload;
  NullOr<std::uint32_t> maxRetryCount;

  // An empty range gives a present, empty text.
  void SetActionState(std::string const& bytes) { actionStateString = NullOr<std::string>(bytes); }
  void SetDownloadStatus(std::uint32_t downloaded, std::uint32_t toDownload) {
    bytesDownloaded = NullOr<std::uint32_t>(downloaded);
    bytesToDownload = NullOr<std::uint32_t>(toDownload);
  }
};
void XMLSave(XMLWriter& writer, UIActionStatus const& value);
void XMLLoad(XMLElement const& element, UIActionStatus& value);

struct ProgressNotification {
  static constexpr char kElement[] = "ProgressNotification";

  ProgressID progressID;
  bool isOffer = false;
  UIActionStatus status;
  NullOr<UIText> issuer;
  NullOr<TimeObject> issuedTime;
  NullOr<TimeObject> lastChange;
  NullOr<UIText> name;
  NullOr<UIText> destination;
  NullOr<UIText> subactionIDs;
  NullOr<UIText> metadata;
  NullOr<bool> isTrivial;
  NullOr<bool> noUI;
  NullOr<bool> isGroup;
};
void XMLSave(XMLWriter& writer, ProgressNotification const& value);
void XMLLoad(XMLElement const& element, ProgressNotification& value);

struct ActionProgress {
  static constexpr char kElement[] = "ActionProgress";
  enum ClientActionState : std::uint32_t { kReady = 0, kBusy = 1, kRunningThisAction = 2 };

  ActionProgress() = default;
  // Any state but 0 and 2 is "Busy".
  ActionProgress(std::uint64_t id, std::uint32_t state);

  std::uint64_t id = 0;
  UIText clientActionState;
};
void XMLSave(XMLWriter& writer, ActionProgress const& value);
void XMLLoad(XMLElement const& element, ActionProgress& value);

struct DownloadProgress {
  static constexpr char kElement[] = "DownloadProgress";

  std::uint64_t id = 0;
  bool totalIsValid = false;
  std::uint64_t totalBytes = 0;
  std::uint64_t collectedBytes = 0;
};
void XMLSave(XMLWriter& writer, DownloadProgress const& value);
void XMLLoad(XMLElement const& element, DownloadProgress& value);

struct StartingDownload {
  static constexpr char kElement[] = "StartingDownload";

  std::uint64_t id = 0;
};
void XMLSave(XMLWriter& writer, StartingDownload const& value);
void XMLLoad(XMLElement const& element, StartingDownload& value);
