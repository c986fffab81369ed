#pragma once
// While the port-redirection tunnel is on, relay URLs on its source port are reached through
// it: plain HTTP on the source port becomes HTTPS on the destination port.

#include "Core/StringFamily/UString.h"
#include "Network/Address/IPAddressUnified.h"

// The URL rebuilt with the scheme "https" and the destination port when its scheme is "http"
// (ASCII case ignored) and it names the source port explicitly; otherwise the text unchanged.
AutoUString<UTF8> TransformURLForTunnel(UStringRef<UTF8> const& url, IPPort sourcePort,
                                        IPPort destinationPort);
