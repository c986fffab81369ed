#include "Client/Daemon/Startup/AllowedSites/AllowedSitesFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Core/Exceptions/Exceptions.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONValue.h"
#include "Processes/FileDescriptor.h"

namespace {

constexpr char kMember[] = "AllowedSites";

std::string ReadBounded(std::string const& path, bool& present) {
  FileDescriptor const fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.Get() < 0) {
    if (errno == ENOENT) {
      present = false;
      return {};
    }
    throw AllowedSitesFileError(std::string("the file cannot be opened: ") + std::strerror(errno));
  }
  present = true;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw AllowedSitesFileError("the file is not a regular file");
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t const got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw AllowedSitesFileError(std::string("the file cannot be read: ") + std::strerror(errno));
    }
    if (got == 0) break;
    if (text.size() + std::size_t(got) > kMaxAllowedSitesFileBytes)
      throw AllowedSitesFileError("the file is larger than 1 MiB");
    text.append(buffer, std::size_t(got));
  }
  return text;
}

}  // namespace

std::set<std::string> ParseAllowedSites(std::string_view text) {
  SharingPtr<JSONValue> root;
  try {
    root = ParseJSONToTree(UTF8Ref(text));
  } catch (InvalidJSON const& error) {
    throw AllowedSitesFileError(std::string("the file is not valid JSON: ") + error.what());
  } catch (DebuggableException const&) {
    throw AllowedSitesFileError("the file is not valid JSON");
  }
  auto const* const object = dynamic_cast<JSONObject const*>(root.get());
  if (object == nullptr) throw AllowedSitesFileError("the top-level value is not an object");
  SharingPtr<JSONValue> const member = object->Find(UTF8Ref(kMember));
  std::set<std::string> sites;
  if (!member) return sites;
  auto const* const array = dynamic_cast<JSONArray const*>(member.get());
  if (array == nullptr) throw AllowedSitesFileError("the member \"AllowedSites\" is not an array");
  if (array->Count() > kMaxAllowedSites) throw AllowedSitesFileError("the member \"AllowedSites\" lists too many sites");
  for (SharingPtr<JSONValue> const& element : array->Elements()) {
    auto const* const url = dynamic_cast<JSONString const*>(element.get());
    if (url == nullptr) throw AllowedSitesFileError("an entry of \"AllowedSites\" is not a string");
    sites.emplace(AsStringView(url->Text()));
  }
  return sites;
}

AllowedSitesRead ReadAllowedSitesFile(std::string const& path) {
  AllowedSitesRead result;
  std::string const text = ReadBounded(path, result.present);
  if (!result.present) return result;
  result.sites = ParseAllowedSites(text);
  if (result.sites.empty()) result.sites.emplace(kNoAllowedSites);
  return result;
}
