#include "Network/HostSelection/TunnelURL.h"

#include "Core/Ascii/Ascii.h"
#include "Network/URL/URLBuilder.h"
#include "Network/URL/URLInfo.h"

AutoUString<UTF8> TransformURLForTunnel(UStringRef<UTF8> const& url, IPPort sourcePort,
                                        IPPort destinationPort) {
  AutoUString<UTF8> unchanged(UTF8(), url.begin(), url.end());
  try {
    URLInfo const info{ConstData(url)};
    if (!info.HasScheme() || !Ascii::EqualIgnoringCase(ConstData(info.Scheme()), "http"_cd)) return unchanged;
    if (!info.HasPort() || info.Port() != sourcePort) return unchanged;
    URL const rebuilt = URLBuilder(info).Scheme("https").Port(destinationPort).Finish();
    return AutoUString<UTF8>(UTF8(), rebuilt.UText().begin(), rebuilt.UText().end());
  } catch (URLInfoNonAscii const&) {
  } catch (InvalidURLInfoUse const&) {
    // A port that is not a number: not a URL on the source port.
  }
  return unchanged;
}
