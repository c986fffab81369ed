#include "Client/Actions/Scripts/Messages/ActionExistsReceiver.h"

#include <string_view>

#include "Client/Evaluation/ContentStore/AdviceMaker.h"
#include "Core/Exceptions/Exceptions.h"
#include "Files/FileIO.h"

namespace {

// Ends the walk once the message is found.
class ActionFound : public DebuggableException {};

}  // namespace

ActionExistsReceiver::ActionExistsReceiver(std::uint64_t id) : wantedId(id) {}

void ActionExistsReceiver::Start(unsigned long long position) {
  DigestReceiver::Start(position);
  m_idSeen = false;
  m_id = 0;
}

DataReceiver& ActionExistsReceiver::StartField(unsigned long long, ConstData name) {
  std::string_view const field(reinterpret_cast<char const*>(name.begin()), name.size());
  if (field == "content-type") return ContentTypeField();
  if (field == "x-corvane-id") {
    m_idSeen = true;
    return m_idMaker(m_id);
  }
  return DataReceiver::Ignore();
}

LineReceiver& ActionExistsReceiver::StartBody(unsigned long long position) {
  LineReceiver& body = DigestReceiver::StartBody(position);
  if (Leaf() && m_idSeen && m_idMaker.Valid() && m_id == wantedId) found = true;
  return body;
}

bool ActionExistsInMessageFile(FileLocation const& messageFile, std::uint64_t actionId) {
  ActionExistsReceiver receiver(actionId);
  AdviceMaker maker(receiver);
  try {
    receiver.Reset();
    // Every message is looked at as its header ends; once found, the rest need not be read.
    struct Stop : DataReceiver {
      using DataReceiver::Receive;
      Stop(DataReceiver& next, ActionExistsReceiver const& r) : m_next(next), m_receiver(r) {}
      void Start() override { m_next.Start(); }
      void Receive(ConstData data) override {
        m_next.Receive(data);
        if (m_receiver.found) throw ActionFound();
      }
      void ReceiveEnd() override { m_next.ReceiveEnd(); }
      DataReceiver& m_next;
      ActionExistsReceiver const& m_receiver;
    } stop(maker.Input(), receiver);
    ReadFile(messageFile, stop);
  } catch (ActionFound const&) {
    return true;
  }
  return receiver.found;
}
