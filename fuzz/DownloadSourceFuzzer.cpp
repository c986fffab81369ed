// The direct-download domain list from the settings and the origin URL from an action script, as
// the source walk of a download reads them. The first byte sets the configuration's switches; the
// rest is the domain list, a line feed and the URL. The walk must never throw for them, hand out
// at most one source per single-source walk, and the wildcard match must agree with its rules
// read as a recursion wherever that is cheap to run.

#include <string>
#include <string_view>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/KintraAddress.h"
#include "Network/Address/IPSubnetUnified.h"
#include "Network/URL/URL.h"
#include "fuzz/FuzzInput.h"
#include "tests/Client/Downloads/DownloadList/WildcardRules.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint8_t const switches = data[0];
  std::string_view const rest(reinterpret_cast<char const*>(data + 1), size - 1);
  std::size_t const split = rest.find('\n');
  std::string const list(rest.substr(0, split));
  std::string const url(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));

  DownloadConfiguration configuration;
  configuration.directDomainList = list;
  configuration.subnetAllowsDirect = (switches & 1) != 0;
  configuration.downloadDirect = (switches & 2) != 0;
  if ((switches & 4) != 0) configuration.SetMirrorUrl("http://relay/m", 7);
  if ((switches & 8) != 0) configuration.SetRecoveryUrl("http://relay/r", 9);
  configuration.directRetries = (switches & 16) != 0 ? 3 : 0;
  configuration.SetSingleSource((switches & 32) == 0);

  bool const listed = configuration.IsInDomainlist(url);
  bool const direct = configuration.IsDownloadDirect(url);
  fuzz::Check(!direct || configuration.subnetAllowsDirect, "a download went direct outside the subnet");
  fuzz::Check(!direct || DownloadConfiguration::CanDownloadDirect(url), "a download of another kind went direct");
  fuzz::Check(!listed || !configuration.InRecovery(), "the domain list was read in recovery");

  URL source;
  NullOr<kintra_peers::KintraAddress> peer;
  NullOr<IPSubnetUnified> subnet;
  bool fromPeer = false;
  CopiedUString<UTF8> error;
  int sources = 0;
  for (int call = 0; call < 5; ++call)
    if (configuration.GetNextSource(source, peer, subnet, (switches & 64) != 0, "3", URL(UTF8Ref(url)), "ab01",
                                    "sha1", fromPeer, error))
      ++sources;
  fuzz::Check(sources <= (configuration.singleSource ? 1 : 3), "a walk handed out too many sources");

  if (list.size() <= 10 && url.size() <= 12)
    fuzz::Check(DownloadDomainList::Match(list, url) == wildcard_rules::Matches(list, url),
                "the wildcard match disagrees with its rules");
  else
    DownloadDomainList::Match(list, url);
  return 0;
}
