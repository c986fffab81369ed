#pragma once
// The phrases through which content reads the agent's settings, administrators, computer
// groups, action lock, pending restarts and download folder.

// Makes a program that calls it carry those phrases: their library is not linked whole, so a
// registration nothing refers to would be left out. Every evaluation context calls it.
void LinkAgentSettingInspectors();
