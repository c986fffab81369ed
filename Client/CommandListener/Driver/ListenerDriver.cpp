#include "Client/CommandListener/Driver/ListenerDriver.h"

#include "Client/UIChannel/Queues/UIDataKinds.h"

ListenerDriver::ListenerDriver(ListenerDriverQueues queues, ListenerServices services, ListenerCommandRouting* routing,
                               std::function<Instant()> clock)
    : m_queues(queues), m_routing(routing), m_clock(std::move(clock)), m_listener(*this, std::move(services)) {
  if (!m_clock) m_clock = [] { return Instant::Now(); };
}

ListenerDriver::~ListenerDriver() {
  Stop();
  m_listener.Shutdown();
}

void ListenerDriver::Start() {
  std::lock_guard<std::mutex> const hold(m_lock);
  if (m_thread.joinable()) return;
  m_stop = false;
  m_thread = std::thread([this] {
    std::unique_lock<std::mutex> held(m_lock);
    while (!m_stop) {
      held.unlock();
      RunOnce();
      held.lock();
      m_wake.wait_for(held, std::chrono::microseconds(kPassInterval.Microseconds()), [this] { return m_stop; });
    }
  });
}

void ListenerDriver::Stop() {
  {
    std::lock_guard<std::mutex> const hold(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void ListenerDriver::RunOnce() {
  for (std::unique_ptr<UIData> item; m_queues.configurations.ReadMessage(item);) {
    if (item->Type() != KindNumber(UIDataKind::ListenConfigData)) continue;
    if (auto const* configuration = dynamic_cast<UIListenConfigData const*>(item.get()))
      m_listener.Apply(*configuration, m_clock());
  }
  m_listener.GetPendingMessage(m_clock());
}

void ListenerDriver::Queue(UIDataQueue& queue, ControlCommand const& command, std::string const& text) {
  std::unique_ptr<UIData> item = std::make_unique<UICommandData>(static_cast<std::uint32_t>(command.id),
                                                                 command.argument, command.argument2, command.sequence,
                                                                 text);
  queue.WriteMessage(item);
}

void ListenerDriver::ITListenerCommand(ControlCommand const& command) {
  switch (command.id) {
    case ClientCommandID::WakeFromDeepSleep:
      m_queues.control.SetWakeFromDeepSleepCommand(true);
      Queue(m_queues.control, command, command.text);
      return;
    case ClientCommandID::FastQuery:
      Queue(m_queues.fastQueries, command, command.text);
      return;
    case ClientCommandID::PeerDownload:
    case ClientCommandID::PeerSiteDownload: {
      std::size_t const length = std::min<std::size_t>(command.argument2, ControlCommand::kPayloadSize);
      Queue(m_queues.control, command,
            std::string(reinterpret_cast<char const*>(command.payload.data()), length));
      return;
    }
    case ClientCommandID::OpenPersistentConnection:
      ITListenerLog("Open Persistent Connection command received.");
      [[fallthrough]];
    case ClientCommandID::PushNotification:
    case ClientCommandID::PersistentForward:
    case ClientCommandID::PeerCommand:
      if (m_routing == nullptr) {
        ITListenerLog("Command " + std::to_string(static_cast<std::uint32_t>(command.id)) +
                      " dropped: neither the peer feature nor the persistent connection runs in this process.");
        return;
      }
      if (command.id == ClientCommandID::PushNotification)
        m_routing->PushNotification(command);
      else if (command.id == ClientCommandID::PersistentForward)
        m_routing->ForwardMessage(command);
      else if (command.id == ClientCommandID::OpenPersistentConnection)
        m_routing->PreparePersistentConnection();
      else
        m_routing->ReceivedCommand(command);
      return;
    default:
      Queue(m_queues.control, command, command.text);
      return;
  }
}

void ListenerDriver::ITListenerLog(std::string const& text) {
  std::unique_ptr<UIData> item = std::make_unique<UILogData>(text, true);
  m_queues.control.WriteMessage(item);
}
