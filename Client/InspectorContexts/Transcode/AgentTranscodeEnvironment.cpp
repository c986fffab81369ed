#include "Client/InspectorContexts/Transcode/AgentTranscodeEnvironment.h"

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadMaker.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Formats/MIME/MessageReader.h"

void GetEncodingNamesFromMasthead(FileLocation const& masthead, std::string& report, std::string& vkf) {
  // The masthead's relevance is not evaluated here: only the two names are wanted.
  GuardReceiverBase guard;
  MastheadHeaderSet headers;
  MastheadHeaderSetMaker headerMaker(guard);
  MastheadMaker maker;
  MessageMaker entity(maker(headerMaker(headers, MastheadHeaderSet::kSupportedVersion), LineReceiver::Ignore()));
  MultipartSignedSignatureIgnorer ignorer;
  MultipartSignedSplitter splitter;
  MessageMaker message(splitter(ignorer(entity)));
  FileReadingPath path(masthead);
  FileReader reader(path, 0);
  ReadReader(reader, message);
  report = headers.reportCharset;
  vkf = headers.vkfCharset;
}

void AgentTranscodeEnvironment::EncodingNamesFromMasthead(std::string& report, std::string& vkf) const {
  GetEncodingNamesFromMasthead(m_masthead, report, vkf);
}

std::optional<std::string> AgentTranscodeEnvironment::TextSetting(std::string const& name) const {
  std::string text;
  bool found = false;
  if (!MacintoshPlatform::GetSettingValueString(name, text, found, *m_client)) return std::nullopt;
  return text;
}

std::optional<bool> AgentTranscodeEnvironment::BooleanSetting(std::string const& name) const {
  if (!TextSetting(name)) return std::nullopt;
  // A stored text that is no number reads as the default, true.
  bool value = true;
  MacintoshPlatform::GetSettingValueBoolean(name, value, true, *m_client);
  return value;
}

void AgentTranscodeEnvironment::DebugMessage(std::string_view text) const { EMsg::DebugMessage(text); }
