#include "Client/ControlManager/Commands/UIData.h"

UIData::~UIData() = default;
