// A test double of a FIPS provider module, for the whole-agent tests only: never built into the
// agent, never installed. The machines the tests run on carry no FIPS module, so an agent told
// to run in FIPS mode stops at start-up; with this module in its program folder, under the
// module's name, it loads this in its place and runs on. The module validates nothing: it
// offers every algorithm of the library's default provider, loaded into a library context of
// its own, under the properties a FIPS module's algorithms carry ("provider=fips,fips=yes"),
// so that the agent's fetches in FIPS mode find them.

#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr char kProperties[] = "provider=fips,fips=yes";

struct StandIn {
  OSSL_LIB_CTX* library = nullptr;
  OSSL_PROVIDER* defaults = nullptr;
  std::mutex mutex;
  // Each operation's table, made on first use and kept until the module is unloaded: the
  // library keeps pointers into it.
  std::map<int, std::vector<OSSL_ALGORITHM>> tables;
};

// One module per process, as the library loads it once.
StandIn* g_standIn = nullptr;

OSSL_ALGORITHM const* QueryOperation(void*, int operation, int* noStore) {
  *noStore = 0;
  // A FIPS module has no encoders, decoders or key stores: with FIPS mode the library's base
  // provider serves those.
  if (operation == OSSL_OP_ENCODER || operation == OSSL_OP_DECODER || operation == OSSL_OP_STORE) return nullptr;
  std::lock_guard lock(g_standIn->mutex);
  auto const known = g_standIn->tables.find(operation);
  if (known != g_standIn->tables.end()) return known->second.data();
  int innerNoStore = 0;
  OSSL_ALGORITHM const* from = OSSL_PROVIDER_query_operation(g_standIn->defaults, operation, &innerNoStore);
  if (from == nullptr) return nullptr;
  std::vector<OSSL_ALGORITHM>& table = g_standIn->tables[operation];
  for (; from->algorithm_names != nullptr; ++from)
    table.push_back({from->algorithm_names, kProperties, from->implementation, from->algorithm_description});
  table.push_back({nullptr, nullptr, nullptr, nullptr});
  return table.data();
}

OSSL_PARAM const* GettableParameters(void*) {
  static OSSL_PARAM const parameters[] = {
      OSSL_PARAM_DEFN(OSSL_PROV_PARAM_NAME, OSSL_PARAM_UTF8_PTR, nullptr, 0),
      OSSL_PARAM_DEFN(OSSL_PROV_PARAM_STATUS, OSSL_PARAM_INTEGER, nullptr, 0), OSSL_PARAM_END};
  return parameters;
}

int GetParameters(void*, OSSL_PARAM parameters[]) {
  OSSL_PARAM* name = OSSL_PARAM_locate(parameters, OSSL_PROV_PARAM_NAME);
  if (name != nullptr && !OSSL_PARAM_set_utf8_ptr(name, "FIPS stand-in of the tests")) return 0;
  OSSL_PARAM* status = OSSL_PARAM_locate(parameters, OSSL_PROV_PARAM_STATUS);
  if (status != nullptr && !OSSL_PARAM_set_int(status, 1)) return 0;
  return 1;
}

// The TLS groups and signature algorithms, as the default provider announces them.
int GetCapabilities(void*, char const* capability, OSSL_CALLBACK* callback, void* argument) {
  return OSSL_PROVIDER_get_capabilities(g_standIn->defaults, capability, callback, argument);
}

void Teardown(void*) {
  StandIn* const standIn = g_standIn;
  g_standIn = nullptr;
  if (standIn == nullptr) return;
  OSSL_PROVIDER_unload(standIn->defaults);
  OSSL_LIB_CTX_free(standIn->library);
  delete standIn;
}

OSSL_DISPATCH const kDispatch[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<void (*)()>(&Teardown)},
    {OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, reinterpret_cast<void (*)()>(&GettableParameters)},
    {OSSL_FUNC_PROVIDER_GET_PARAMS, reinterpret_cast<void (*)()>(&GetParameters)},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)()>(&QueryOperation)},
    {OSSL_FUNC_PROVIDER_GET_CAPABILITIES, reinterpret_cast<void (*)()>(&GetCapabilities)},
    {0, nullptr}};

}  // namespace

extern "C" int OSSL_provider_init(OSSL_CORE_HANDLE const*, OSSL_DISPATCH const*, OSSL_DISPATCH const** out,
                                  void** context) {
  if (g_standIn != nullptr) return 0;
  auto* const standIn = new StandIn;
  standIn->library = OSSL_LIB_CTX_new();
  if (standIn->library != nullptr) standIn->defaults = OSSL_PROVIDER_load(standIn->library, "default");
  if (standIn->defaults == nullptr) {
    OSSL_LIB_CTX_free(standIn->library);
    delete standIn;
    return 0;
  }
  g_standIn = standIn;
  *out = kDispatch;
  // The default provider's algorithms are called with its own context.
  *context = OSSL_PROVIDER_get0_provider_ctx(standIn->defaults);
  return 1;
}
