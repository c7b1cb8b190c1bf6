#pragma once
// The stub window as the launcher and the agent see it: a narrow face of its status label, its
// two bars with their progress callback, and the monitor a controlling program registered. The
// window (stub/) fills the face in when it is created and clears it when it is gone; the workers
// only draw on it, so neither reaches up into the unit that runs them.
#include <windows.h>

#include <cstdint>
#include <string>

struct StubWindowFace {
    HWND window = nullptr;
    HWND statusLabel = nullptr;
    HWND progressBar = nullptr;
    HWND activityBar = nullptr;
};
// Set by the window when it is created, cleared when it is gone.
void SetStubWindowFace(const StubWindowFace& face);
HWND StubWindow();
HWND StubStatusLabel();
HWND StubProgressBar();
HWND StubActivityBar();
// The progress callback handed to unpacking and downloads: kind 0 resets (maximum, position,
// step), kind 1 steps both bars once, kind 2 draws at once what was counted. Steps are counted
// at once and drawn at most every 50 ms (a timer of the window draws the last ones), so the bars
// end where each step drawn by itself would have put them. Nothing without a window.
void StubProgress(int kind, int64_t maximum, int64_t position, int64_t step);
// Sets the status label's text and its font (face, character set, size in points); right-aligned
// right-to-left reading for the character sets 177 and 178. Nothing without a window.
void SetStatusText(const std::string& text, const std::string& fontName, int charset, int fontSize);

// The monitor window and message a controlling program registered (none at start).
void SetMonitor(HWND window, UINT message);
// Posts the monitor message (code, value) to the monitor window; nothing when either is 0.
void NotifyMonitor(WPARAM code, LPARAM value);
