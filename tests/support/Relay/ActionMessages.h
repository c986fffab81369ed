#pragma once
// Action site content as a test publishes it on the stand-in relay: MIME parts, action messages
// with their group headers, the source message they name, a message file of them, the file
// signed by the site's owner, and a new version of the site that serves it. Test support only.

#include <openssl/obj_mac.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Crypto/Signing/OpenSSLUtility.h"
#include "Crypto/X509/X509Stacks.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

// One MIME part: its header lines and its body.
inline std::string Part(std::vector<std::string> const& headers, std::string const& body) {
  std::string text;
  for (std::string const& header : headers) text += header + "\r\n";
  return text + "\r\n" + body;
}

inline std::string Multipart(std::string const& type, std::string const& boundary, std::vector<std::string> headers,
                             std::vector<std::string> const& parts, std::string const& parameters = "") {
  headers.insert(headers.begin(), "Content-Type: " + type + "; boundary=\"" + boundary + "\"" + parameters);
  std::string body;
  for (std::string const& part : parts) body += "--" + boundary + "\r\n" + part + "\r\n";
  return Part(headers, body + "--" + boundary + "--\r\n");
}

// An action of the action site: its id, its script (lines ending in CR LF), its relevance and
// more fields of the script's header, where the agent reads the settings of an action of this
// form ("action-ui-1: 1,1,1", "action-ui-name: ...", ...). It stands for the source message
// "30", which a message file lists before it. The outer fields go to the message's own header,
// where an action of the newer form carries its group headers ("X-Offer: 1",
// "X-Zelnor-Minimum-Required-Client-Version: 7.0", "action-ui-name: ...").
inline std::string ActionMessage(std::uint64_t id, std::string const& siteURL, std::string const& script,
                                 std::string const& relevance = "true", std::vector<std::string> const& fields = {},
                                 std::vector<std::string> const& outer = {}) {
  std::vector<std::string> scriptHeader{"content-type: application/x-corvane-windows-shell",
                                        "site-context: " + siteURL, "corvane-context: 30"};
  scriptHeader.insert(scriptHeader.end(), fields.begin(), fields.end());
  std::string const shell = Part({"Content-Type: application/x-zelnor-itclient-action"}, Part(scriptHeader, script));
  std::vector<std::string> header{"X-Corvane-Id: " + std::to_string(id), "Subject: road action " + std::to_string(id),
                                  "Site-Context: " + siteURL, "Corvane-Context: 30", "X-Relevant-When: " + relevance};
  header.insert(header.end(), outer.begin(), outer.end());
  return Multipart("multipart/related", "action-boundary", header, {shell},
                   "; type=\"application/x-zelnor-itclient-action\"");
}

// The source message of the actions.
inline std::string SourceMessage() {
  return Part({"Content-Type: text/plain", "X-Corvane-Id: 30", "Subject: the source of the actions"}, "source");
}

// A message file: a digest of the messages.
inline std::string MessageFile(std::vector<std::string> const& messages) {
  return Multipart("multipart/digest", "file-boundary", {"Subject: site content"}, messages);
}

// The content signed by the site's owner, as the site's message files hold it.
inline std::string SignedByOwner(PublishedSite const& site, std::string const& content) {
  AutoX509Stack extra = CreateX509Stack();
  return OpenSSLUtility::MIMESignString(ConstData(std::string_view(content)), site.owner.certificate.Get(),
                                        HashAlgorithmSet(NID_sha256), site.owner.key.Get(), extra.Get(), UTF8Ref(""),
                                        false, nullptr);
}

// A new version of the site the description published (its versions grow by one) whose only
// file is this one; the site as the relay now serves it.
inline PublishedSite const& PublishSiteFile(TestRelay& relay, SiteSpec& spec, std::string const& name,
                                            std::string const& bytes) {
  std::uint32_t const version = spec.versions.back().version + 1;
  spec.versions.push_back({version, {{name, bytes}}});
  return relay.UpdateSite(spec);
}

}  // namespace test_relay
