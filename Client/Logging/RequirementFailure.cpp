#include "Client/Logging/RequirementFailure.h"

#include <cstring>
#include <string_view>

#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Strings/FormattedValues.h"
#include "Strings/LocalEncoding.h"

namespace {

std::string_view BaseName(char const* path) {
  std::string_view const whole(path ? path : "");
  std::size_t const slash = whole.find_last_of("/\\");
  return slash == std::string_view::npos ? whole : whole.substr(slash + 1);
}

AutoUString<UTF8> FromLocal(std::string_view text) {
  return MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(text.data(), text.data() + text.size()));
}

}  // namespace

void LogAssertionFailure(char const* sourceFile, unsigned int line, char const* condition) {
  if (!IsLogging(UTF8Ref("critical"))) return;
  LogStreamHandler(UTF8Ref("critical"), UStringRef<UTF8>())
      << "REQUIREMENT FAILURE: " << (condition ? condition : "") << " (" << BaseName(sourceFile) << ":"
      << line << ")";
}

void ShowRequirementFailure(char const* sourceFile, unsigned int line, char const* condition) {
  LogAssertionFailure(sourceFile, line, condition);
  CopiedUString<UTF8> message(UTF8Ref("Requirement failure at "));
  message += FromLocal(BaseName(sourceFile));
  message += UTF8Ref(": ");
  message += MacintoshPlatform::FormattedNumber(static_cast<unsigned long long>(line));
  message += UTF8Ref(" (");
  message += FromLocal(condition ? std::string_view(condition) : std::string_view());
  message += UTF8Ref(")");
  throw RequirementFailure(message.Ref());
}
