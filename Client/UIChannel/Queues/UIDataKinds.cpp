#include "Client/UIChannel/Queues/UIDataKinds.h"

UILogData::UILogData(std::string message, bool debug)
    : UILogData(NowLocalTime().time, std::move(message), debug) {}
