#pragma once
// The system's Internet library (WinINet) as the transfers use it: its entry points bound on first
// use from the system folder only (so the program still starts, and its other roles still work,
// where the library is missing), the sessions every request opens, and the answer's headers read
// as numbers.
#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

#include "util/Handles.h"

constexpr DWORD DownloadTimeoutMs = 180000;

// --- the bound entry points -------------------------------------------------------------------
// Each loads "WinINet.dll" on its first call (once for all of them) and looks its function up
// once; without the library or the function it returns the function's failure value (FALSE, or
// no handle) and calls nothing.
namespace WinINet {
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);
BOOL InternetCloseHandle(HINTERNET handle);
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
HINTERNET InternetOpenUrlA(HINTERNET root, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context);
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD toRead, LPDWORD read);
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength);
BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD bufferLength);
}  // namespace WinINet

struct InternetHandleTraits {
    using Type = HINTERNET;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { WinINet::InternetCloseHandle(h); }
};
using UniqueInternetHandle = UniqueHandle<InternetHandleTraits>;

// Binds every entry point now, on the calling thread, so that a transfer's worker thread only
// ever reads the binding.
void BindWinINet();
// Unloads the library and forgets every bound address; the next call binds afresh. Called once,
// when the run ends; while a holder (HoldWinINet) remains, the library stays.
void ReleaseWinINet();
// A thread that may still call into the library once its caller has let it go (a cancelled
// transfer's worker) holds it from its start to its end, so that ReleaseWinINet never unloads it
// under that thread.
void HoldWinINet();
void LetGoWinINet();

// The time-out of every later download's connect, send and receive steps; DownloadTimeoutMs
// unless a tool that measures the transfer sets another.
void SetDownloadTimeout(DWORD milliseconds);
// A root handle with `userAgent` and the system's proxy settings, every time-out set to the
// transfer's (SetDownloadTimeout): the one way downloads and size queries open their sessions, so
// that no request waits for the system's own limits. No handle when the library is missing.
UniqueInternetHandle OpenInternetSession(const char* userAgent);
// Sets every connect, send and receive time-out of `root` to `milliseconds`.
void SetInternetTimeouts(HINTERNET root, DWORD milliseconds);
// The numeric Content-Length, 4294967295 when the server sent none.
uint32_t ContentLength(HINTERNET request);
// The HTTP status of the answer; 0 when there was none (the server closed without answering).
uint32_t StatusCode(HINTERNET request);
// Last-Modified as a DOS date-time (as sent, no time-zone change); 0 when missing or unreadable.
uint32_t LastModifiedStamp(HINTERNET request);
// The server's last response text; empty when there is none.
std::string LastResponseText();
