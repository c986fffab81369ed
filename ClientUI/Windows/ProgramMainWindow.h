#pragma once
// The main window of ClientUI/MainWindow as the application's windows hold it, with the system's
// opener for its links.

#include <memory>

#include "ClientUI/Windows/WindowsPorts.h"

class ClientUISession;
class MainWindowHost;

std::unique_ptr<MainWindowPort> MakeProgramMainWindow(ClientUISession& session, MainWindowHost& host);
