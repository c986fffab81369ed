#include "Client/Logging/Console/CommandLineParser.h"

#include <cstring>

#include "Strings/LocalEncoding.h"

CommandLineParser::CommandLineParser(int argc, char const* const* argv) { FillArgs(argc, argv); }

void CommandLineParser::FillArgs(int argc, char const* const* argv) {
  for (int i = 0; i < argc && argv[i]; ++i)
    m_args.emplace_back(
        MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(argv[i], argv[i] + std::strlen(argv[i]))));
}
