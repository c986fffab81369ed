#include "ClientUI/RequestDialog/ShowActionRequestDialog.h"

#include "ClientUI/App/ClientUIPortableApp.h"

void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) {
  ClientUIPortableApp::msApp.ShowActionRequestDialog(first, powerOffImminent, userAsked);
}
