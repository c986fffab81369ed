// The machine's identification in a registration request: the adapter pairs of the query and the
// MAC-list, hardware-type, client-information, signature and directory-id headers. None of it can
// fail a registration: a failed evaluation gives an empty value or no pairs.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/HexCoder.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileLocation.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/StringOperations.h"

using MacintoshPlatform::OptionsManager;

namespace {

constexpr char kClientCAFile[] = "__ClientCACertificate.crt";
// The items of a family kept at most. The last item is never sent (it is the empty one after the
// final comma, or the sixth adapter), so a request names at most five adapters of each family.
constexpr std::size_t kAdapterItems = 6;

// Collects a stream into text.
class TextReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override {}
  void Receive(ConstData data) override { text.append(reinterpret_cast<char const*>(data.begin()), data.size()); }
  void ReceiveEnd() override {}
  std::string text;
};

// The items between commas, trimmed of ASCII white space, empty ones kept.
std::vector<std::string> SplitAtCommas(std::string const& text) {
  std::vector<std::string> items;
  for (UStringRef<UTF8> const& item : Split(UTF8Ref(text), UTF8Ref(","), true, true))
    items.emplace_back(AsStringView(item));
  return items;
}

// The information sealed for the client CA, Base64; empty when the certificate is missing or
// anything fails.
std::string Sealed(std::string const& information) {
  try {
    FileLocation const file = OptionsManager::KeyStorageLocation().Child(FileName(UTF8Ref(kClientCAFile)));
    if (!file.IsFile()) return std::string();
    AutoX509 const certificate = ReadX509File(file);
    stack_st_X509* const recipients = sk_X509_new_null();
    if (recipients == nullptr) return std::string();
    struct Free {
      stack_st_X509* stack;
      ~Free() { sk_X509_free(stack); }
    } const owner{recipients};
    if (sk_X509_push(recipients, certificate.Get()) == 0) return std::string();
    TextReceiver out;
    PKCS7Encryptor encryptor;
    encryptor(out, recipients, EVP_aes_256_cbc());
    encryptor.Start();
    encryptor.Receive(ConstData(std::string_view(information)));
    encryptor.ReceiveEnd();
    return Base64Encode(ConstData(std::string_view(out.text)));
  } catch (...) {
    return std::string();
  }
}

}  // namespace

std::vector<std::string> RegistrationManager::AdapterPairs(RegistrationIdentitySource& source) {
  std::vector<std::string> pairs;
  try {
    bool const wake = MacintoshPlatform::GetOptionValueBoolean(BooleanOptionId::ZLNClient_Comm_WakeOnLanForwardingEnable);
    std::string const override = OptionsManager::GetWolSubnetOverride();
    std::string const flag = wake ? "1," : "0,";
    std::string ipv4 =
        "(mac address of it as string & \"_\" & cidr string of it & \"_\" & address of it as string & \"_" + flag +
        "\") of ipv4 interfaces whose ( up of it and exists mac address of it and length of mac address of it = 17 "
        "and exists cidr string of it and exists address of it";
    std::string ipv6 = "(mac address of it as string & \"^\" & cidr address of it & \"_" + flag +
                       "\") of ipv6 interfaces whose ( exists mac address of it and length of mac address of it = 17 "
                       "and exists cidr address of it";
    // A subnet holding a quote would change the expression.
    bool const useOverride = !override.empty() && override.find('"') == std::string::npos;
    if (useOverride) {
      ipv4 += " and (cidr string of it as string) = \"" + override + "\"";
      ipv6 += " and (cidr string of it as string) = \"" + override + "\"";
    }
    ipv4 += " ) of network";
    ipv6 += " ) of adapters whose ( up of it ) of network";
    ByteSet const& set = QueryValueByteSet();
    for (auto const& [expression, key] : {std::pair{ipv4, "AdapterInfo"}, std::pair{ipv6, "AdapterIpv6"}}) {
      RegistrationIdentitySource::Evaluated const result = source.Evaluate(expression);
      if (!result.succeeded) continue;
      std::vector<std::string> items = SplitAtCommas(result.text);
      if (!useOverride && items.size() > kAdapterItems) items.resize(kAdapterItems);
      if (items.size() < 2) continue;
      for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        pairs.push_back(std::string(key) + "=" + PercentEncodeValue(items[i], set));
      }
    }
  } catch (...) {
  }
  return pairs;
}

void RegistrationManager::AddIdentificationHeaders(std::string& headers, std::uint64_t storedId) {
  RegistrationIdentitySource* const source = m_services.ports.identity;
  auto const evaluate = [source](std::string_view expression) {
    if (source == nullptr) return RegistrationIdentitySource::Evaluated();
    try {
      return source->Evaluate(expression);
    } catch (...) {
      return RegistrationIdentitySource::Evaluated();
    }
  };
  RegistrationIdentitySource::Evaluated const macs = evaluate(
      "concatenation \"_\" of elements of set of mac addresses of ipv4or6 interfaces whose ( exists mac address of it "
      "and length of mac address of it = 17 ) of adapters of network");
  std::string const macList = macs.succeeded ? macs.text : std::string();
  AddHeader(headers, "x-zelnor-itclient-register-mac-list", macList);

  RegistrationIdentitySource::Evaluated const info = evaluate("info of client");
  std::string information = info.text;
  if (info.succeeded && m_services.control->GetMinimumSupportedRelay() == WinVersion()) information = Sealed(info.text);

  RegistrationIdentitySource::Evaluated const virtualMachine = evaluate("virtual of hardware");
  AddHeader(headers, "x-zelnor-itclient-register-hardware-type",
            virtualMachine.succeeded && virtualMachine.text == "True" ? "1" : "0");
  if (!information.empty()) AddHeader(headers, "x-zelnor-itclient-register-hardware-info", information);

  if (storedId != 0 && ClientAuthentication::HaveAuthenticationCertificate()) {
    ClientAuthenticationCredentials const credentials = ClientAuthentication::GetClientAuthenticationCredentials();
    evp_pkey_st* const key = credentials.privateKey.Get();
    std::vector<unsigned char> room(std::size_t(MaximumSignedHashSize(key)));
    Buffer buffer{Data(room.data(), room.data() + room.size())};
    MakeSignedHash(buffer, ConstData(std::string_view(macList)), EVP_sha256(), key);
    AddHeader(headers, "x-zelnor-itclient-register-signature", HexEncode(buffer.Filled()));
  }

  if (source != nullptr) {
    std::string id = source->DirectoryDeviceId();
    if (id.empty()) id = source->DirectoryDistinguishedName();
    if (!id.empty()) AddHeader(headers, "x-zelnor-itclient-register-ad-id", id);
  }
}
