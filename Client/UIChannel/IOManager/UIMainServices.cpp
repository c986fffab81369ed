#include "Client/UIChannel/IOManager/UIMainServices.h"

#include <memory>

#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"

bool UIMainReportUI::HasRestartCommand() { return ::HasRestartCommand(); }

bool UIMainReportUI::ExistsMDVisible() { return ::ExistsMDVisible(); }

void UIMainTranscodeErrorLog::Queue(std::string const& text) {
  std::unique_ptr<UIData> item = std::make_unique<UILogData>(text, false);
  GetIOManToCtrlManQueue().WriteMessage(item);
}
