/*
 * Binds the system's Internet library lazily into one process-wide table and wraps each entry
 * point, so that a missing library or function yields that function's failure value instead of a
 * call. Sessions open through OpenInternetSession, which applies the shared download time-out. The
 * header helpers turn an answer's numeric headers into plain integers. A holder count shared with
 * worker threads decides whether ReleaseWinINet may unload the library when the run ends.
 */
#include "inet/WinINetSession.h"

#include <array>

#include "util/SystemLibrary.h"

namespace {

// Read by each later OpenInternetSession; SetDownloadTimeout changes it only for sessions opened
// afterwards, not for those already open.
DWORD g_downloadTimeoutMs = DownloadTimeoutMs;
// Counts the threads that hold the library through HoldWinINet and LetGoWinINet; it is changed and
// read only through interlocked calls, so worker threads and the window's thread can share it.
volatile LONG g_holders = 0;

// --- the binding ---------------------------------------------------------------------------

enum BoundFunction : size_t {
    // Each value indexes both BoundNames and the arrays of Binding, so the order here must match
    // the order of the names.
    FnGetConnectedState,
    FnCloseHandle,
    FnOpen,
    FnOpenUrl,
    FnQueryInfo,
    FnReadFile,
    FnSetOption,
    FnLastResponseInfo,
    BoundFunctionCount
};

constexpr std::array<const char*, BoundFunctionCount> BoundNames = {
    "InternetGetConnectedState", "InternetCloseHandle", "InternetOpenA",      "InternetOpenUrlA",
    "HttpQueryInfoA",            "InternetReadFile",    "InternetSetOptionA", "InternetGetLastResponseInfoA",
};

// Per entry, `looked` records that GetProcAddress was already asked, so a function missing from
// the library stays null without a second lookup; `procs` holds what the lookup returned.
struct Binding {
    UniqueModule library;
    bool libraryTried = false;  // a missing library is looked for once per binding, not per call
    std::array<FARPROC, BoundFunctionCount> procs{};
    std::array<bool, BoundFunctionCount> looked{};
};

Binding& TheBinding()
{
    // Never destroyed: at the end of the process a worker that was left to end by itself (a
    // transfer cancelled while its server stayed silent) may still be inside the library, and a
    // destructor unloading it then would pull the code from under that thread. The system
    // unloads the library after every thread has stopped.
    static Binding* const binding = new Binding;
    return *binding;
}

template <class Function>
Function Bound(BoundFunction which)
{
    // Fills the binding without a lock: BindWinINet runs this for every entry on one thread first,
    // so later calls from a worker find the library and the addresses set and only read them.
    Binding& b = TheBinding();
    if (!b.libraryTried) {
        b.libraryTried = true;
        b.library.Reset(LoadSystemLibrary("wininet.dll"));
    }
    // A failed load leaves the library empty, and with libraryTried set, every entry returns null
    // until ReleaseWinINet clears the flag.
    if (!b.library)
        return nullptr;
    if (!b.looked[which]) {
        b.looked[which] = true;
        b.procs[which] = GetProcAddress(b.library.Get(), BoundNames[which]);
    }
    return ProcAddressAs<Function>(b.procs[which]);
}

}  // namespace

// --- bound entry points ----------------------------------------------------------------------

namespace WinINet {
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved)
{
    const auto f = Bound<BOOL(WINAPI*)(LPDWORD, DWORD)>(FnGetConnectedState);
    return f ? f(flags, reserved) : FALSE;
}
BOOL InternetCloseHandle(HINTERNET handle)
{
    const auto f = Bound<BOOL(WINAPI*)(HINTERNET)>(FnCloseHandle);
    return f ? f(handle) : FALSE;
}
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags)
{
    const auto f = Bound<HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD)>(FnOpen);
    return f ? f(agent, accessType, proxy, proxyBypass, flags) : nullptr;
}
HINTERNET InternetOpenUrlA(HINTERNET root, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context)
{
    const auto f = Bound<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR)>(FnOpenUrl);
    return f ? f(root, url, headers, headersLength, flags, context) : nullptr;
}
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index)
{
    const auto f = Bound<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD)>(FnQueryInfo);
    return f ? f(request, infoLevel, buffer, bufferLength, index) : FALSE;
}
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    const auto f = Bound<BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD)>(FnReadFile);
    return f ? f(request, buffer, toRead, read) : FALSE;
}
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength)
{
    const auto f = Bound<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD)>(FnSetOption);
    return f ? f(handle, option, buffer, bufferLength) : FALSE;
}
BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD bufferLength)
{
    const auto f = Bound<BOOL(WINAPI*)(LPDWORD, LPSTR, LPDWORD)>(FnLastResponseInfo);
    return f ? f(error, buffer, bufferLength) : FALSE;
}
}  // namespace WinINet

void BindWinINet()
{
    // Bound<FARPROC> is called only so that it loads the library and looks each name up; the
    // returned address is dropped.
    for (size_t which = 0; which < BoundFunctionCount; ++which)
        Bound<FARPROC>(static_cast<BoundFunction>(which));
}

void ReleaseWinINet()
{
    // A worker left to end by itself still calls into the library: it stays loaded until exit.
    if (InterlockedCompareExchange(&g_holders, 0, 0) > 0)
        return;
    // Clearing `looked` and `libraryTried` along with the addresses makes the next call load and
    // look up afresh, instead of using addresses into an unloaded module.
    Binding& b = TheBinding();
    b.procs = {};
    b.looked = {};
    b.library.Reset();
    b.libraryTried = false;
}

void HoldWinINet() { InterlockedIncrement(&g_holders); }
void LetGoWinINet() { InterlockedDecrement(&g_holders); }

void SetDownloadTimeout(DWORD milliseconds) { g_downloadTimeoutMs = milliseconds; }

UniqueInternetHandle OpenInternetSession(const char* userAgent)
{
    // The preconfigured access type takes the system's proxy settings; a null root (library
    // missing or open failed) gets no time-outs and is returned empty.
    UniqueInternetHandle root(WinINet::InternetOpenA(userAgent, INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, 0));
    if (root)
        SetInternetTimeouts(root.Get(), g_downloadTimeoutMs);
    return root;
}

void SetInternetTimeouts(HINTERNET root, DWORD milliseconds)
{
    for (const DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                               INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                               INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
                               INTERNET_OPTION_DATA_SEND_TIMEOUT}) {
        DWORD value = milliseconds;
        WinINet::InternetSetOptionA(root, option, &value, sizeof value);
    }
}

uint32_t ContentLength(HINTERNET request)
{
    // The success of the query is not checked, so this preset is what is returned whenever the
    // query leaves the buffer untouched.
    DWORD value = 0xFFFFFFFF;
    DWORD length = sizeof value;
    WinINet::HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value, &length, nullptr);
    return value;
}

uint32_t StatusCode(HINTERNET request)
{
    DWORD value = 0;
    DWORD length = sizeof value;
    if (!WinINet::HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &length, nullptr))
        return 0;
    return value;
}

uint32_t LastModifiedStamp(HINTERNET request)
{
    SYSTEMTIME when{};
    DWORD length = sizeof when;
    if (!WinINet::HttpQueryInfoA(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &when, &length,
                                 nullptr))
        return 0;
    FILETIME asFileTime{};
    WORD date = 0, time = 0;
    // The conversion to DOS form fails for dates it cannot represent, and then 0 is returned just
    // as for a missing header.
    if (!SystemTimeToFileTime(&when, &asFileTime) || !FileTimeToDosDateTime(&asFileTime, &date, &time))
        return 0;
    // The date goes in the high 16 bits and the time in the low: date 0x5A21 and time 0x6000 give
    // 0x5A216000.
    return (uint32_t{date} << 16) | time;
}

std::string LastResponseText()
{
    char buffer[1024] = {};
    DWORD code = 0;
    DWORD length = sizeof buffer;
    if (!WinINet::InternetGetLastResponseInfoA(&code, buffer, &length))
        return std::string();
    // The length is clipped to 1023 so the copy stays inside the buffer, and c_str() then cuts the
    // text at its first NUL, dropping any terminator the length counted.
    return std::string(buffer, length < sizeof buffer ? length : sizeof buffer - 1).c_str();
}
