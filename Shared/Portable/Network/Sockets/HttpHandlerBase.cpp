#include "Network/Sockets/HttpHandlerBase.h"

std::atomic<bool> HttpHandlerBase::m_fatalCommunicationsError{false};
