#pragma once
// What the agent's start-up hands ClientTranscode::Configure: the action-site masthead's
// encoding names, the client settings of the "Settings" store and the debug log.

#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Files/FileLocation.h"

// The report and content-file encoding names of a masthead file, read as a signed message whose
// signatures are not checked (only these two header values are taken, and the masthead is
// verified where it is loaded). Throws what the readers throw for a file that is no masthead.
void GetEncodingNamesFromMasthead(FileLocation const& masthead, std::string& report, std::string& vkf);

class AgentTranscodeEnvironment : public ClientTranscodeEnvironment {
 public:
  // The section is not owned: the process-wide "Client" section unless told otherwise.
  explicit AgentTranscodeEnvironment(FileLocation masthead, MacintoshPlatform::SubsectionStore& client = MacintoshPlatform::ZLNClientSettingStore())
      : m_masthead(std::move(masthead)), m_client(&client) {}

  void EncodingNamesFromMasthead(std::string& report, std::string& vkf) const override;
  std::optional<std::string> TextSetting(std::string const& name) const override;
  std::optional<bool> BooleanSetting(std::string const& name) const override;
  void DebugMessage(std::string_view text) const override;

 private:
  FileLocation m_masthead;
  MacintoshPlatform::SubsectionStore* m_client;
};
