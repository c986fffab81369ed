/*
 * Anchors the vtable of the queue items' base class here.
 */
#include "Client/Daemon/ControlManager/Commands/UIData.h"

UIData::~UIData() = default;
