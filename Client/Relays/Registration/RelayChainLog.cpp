// The relay-chain log: one line per registration attempt in the day's file "YYYYMMDD.txt" of the
// "RelayChain" folder, "{timestamp} - {S|F} - {chain}", the chain ending with this agent's node.
// Nothing in the agent reads the files back; administrators do.

#include <string>

#include "Client/Actions/Records/ComputerName.h"
#include "Client/Daemon/ControlManager/Commands/RelayProtocolNames.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Registration/RelayChain/RelayChainMessage.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Calendar.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Formats/SQLite/SQLite.h"

using MacintoshPlatform::OptionsManager;

RelayChainMessage::RelayChainMessage()
    : m_computerName(AsStringView(MacintoshPlatform::ComputerName().Name())) {}

void RegistrationManager::ManageRelayChain(UStringRef<UTF8> const& relayChain, bool success, bool relay) {
  try {
    FileLocation const& folder = StoragePath::GetRelayChainLocation();
    Log::CleanUpDirectoryByDate(folder, UTF8Ref(".txt"), OptionsManager::GetRelayChainDays());

    DateRecord const today = Log::Environment().Now().date;
    FileLocation const file = folder.Child(FileName(UTF8Ref(
        StoragePath::GetLogFileBaseName(today.year, static_cast<unsigned>(today.month), today.day) + ".txt")));

    RelayChainMessage const message =
        m_services.computerName ? RelayChainMessage(*m_services.computerName) : RelayChainMessage();
    std::string line;
    Log::TimestampStartMsg(line);
    line += cRELAYCHAIN_DIVIDER;
    line += success ? cRELAYCHAIN_SUCCESS : cRELAYCHAIN_FAIL;
    line += cRELAYCHAIN_DIVIDER;
    line += message.ChainText(AsStringView(relayChain), relay, OptionsManager::ComputerId());
    line += '\n';

    FileWritingPath path;
    path.OpenExistingOrNew(file, 0600, FinalLink::Refuse);
    FileWriter writer(path, path.Length());
    writer << ConstData(std::string_view(line));
  } catch (...) {
    try {
      EMsg::DebugMessage("RelayChain: Unexpected error:  " + std::string(AsStringView(MakeDiagnosticMessage().Ref())));
    } catch (...) {
    }
  }
}
