// A command poll's reply body as a relay could send it, read by the poll's reply handler, and the
// persistent connection's opening reply read for its heartbeat frequency. The body is copied to a
// buffer of exactly its size, so a read beyond its end is caught. Checks: no value crosses a line
// end or outgrows the body, every site URL and push text is a piece of the body, no site version
// is 0, a push command word holds no blank, the push list keeps to its bound, and the numbers
// read are digits of at most 32 bits.

#include <deque>
#include <string>
#include <vector>

#include "Client/Relays/Registration/HeaderHandlers/CommandPollHeaderHandler.h"
#include "Client/Relays/Registration/HeaderHandlers/PersistentHeaderHandler.h"
#include "fuzz/FuzzInput.h"

namespace {

bool CrossesLineEnd(std::string const& text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string const body(reinterpret_cast<char const*>(data), size);
  std::vector<GatherCommand> gathers;
  std::deque<PushNotificationCommand> pushes;
  CommandPollHeaderHandler handler(gathers, pushes);
  handler.ProcessResponseHeader(UTF8Ref(body));
  for (std::string const* value : {&handler.RegisterValue(), &handler.RefreshValue(), &handler.ResendValue()}) {
    fuzz::Check(value->size() <= body.size(), "a command value outgrew the body");
    fuzz::Check(!CrossesLineEnd(*value), "a command value crossed a line end");
    std::uint32_t number = 0;
    if (ReadPollNumber(*value, number)) {
      fuzz::Check(!value->empty() && value->size() <= 10, "a number of more than ten digits was read");
      fuzz::Check(std::to_string(number).size() <= value->size(), "a number read is longer than its digits");
    }
  }
  bool many = false;
  for (GatherCommand const& gather : gathers) {
    fuzz::Check(gather.version != 0, "a site version of 0 was taken");
    fuzz::Check(body.find(gather.url) != std::string::npos, "a site URL that is no piece of the body");
    fuzz::Check(!CrossesLineEnd(gather.url), "a site URL crossed a line end");
    many = many || gather.manyVersion;
  }
  fuzz::Check(!many || handler.ManyVersion(), "a many-version command without the handler's flag");
  fuzz::Check(pushes.size() <= CommandPollHeaderHandler::kMaxPushNotifications, "the push list outgrew its bound");
  for (PushNotificationCommand const& push : pushes) {
    fuzz::Check(push.command.find_first_of(" \t") == std::string::npos, "a push command word holds a blank");
    fuzz::Check(!CrossesLineEnd(push.command) && !CrossesLineEnd(push.payload), "a push text crossed a line end");
    fuzz::Check(body.find(push.payload) != std::string::npos, "a push payload that is no piece of the body");
  }
  PersistentHeaderHandler persistent(1);
  persistent.ProcessResponseHeader(UTF8Ref(body));
  if (persistent.HeartbeatFrequency() != 0)
    fuzz::Check(body.find(std::to_string(persistent.HeartbeatFrequency())) != std::string::npos,
                "a heartbeat frequency that the body does not hold");
  return 0;
}
