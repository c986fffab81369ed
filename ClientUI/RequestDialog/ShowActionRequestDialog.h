#pragma once
// How other windows and the session ask for the action request dialog: the application object
// decides whether to show it (ClientUIPortableApp::ShowActionRequestDialog).

// (first flag, power-off imminent, asked by the user); the first flag has no effect.
void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked);
