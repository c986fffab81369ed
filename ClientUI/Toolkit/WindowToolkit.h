#pragma once
// Small helpers every window of the UI uses over the toolkit: a window's level, whether it is
// shown, and closing it as its close box would. Main thread only.
//
// Window levels: 0 is a normal window, 3 (floating) a window kept above the others
// (gtk_window_set_keep_above), 101 the level a window is raised to while it is brought to the
// front.

typedef struct _GtkWindow GtkWindow;

inline constexpr int kNormalWindowLevel = 0;
inline constexpr int kFloatingWindowLevel = 3;
inline constexpr int kFrontWindowLevel = 101;

// A window's level as it was last set here (0 when never set): without a window manager the
// toolkit cannot read it back.
int WindowLevel(GtkWindow* window);
void SetWindowLevel(GtkWindow* window, int level);
// Visible, minimised or not.
bool WindowVisible(GtkWindow* window);
// Closes the window as if the user clicked its close button: its delete handlers decide whether
// it hides, stays or is destroyed. Nothing for a window that is not shown.
void PerformClose(GtkWindow* window);
