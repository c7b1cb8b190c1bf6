#pragma once
// HTTP through the system's Internet library (WinINet): a connection test, a size query and the
// incremental download of one address into a file or into memory, with progress and a way to
// stop it. The library is bound on first use, from the system folder only, so the program still
// starts (and its other roles still work) where the library is missing. Failures never raise:
// downloads report an error text, empty meaning success.
#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

#include "inet/WinINetSession.h"
#include "util/Handles.h"
#include "util/HeldFile.h"

class TProgBar;

constexpr char DownloadUserAgent[] = "HTTP_Connect_3";
constexpr char SizeQueryUserAgent[] = "HTTP_Connect_2";

// --- the operations ----------------------------------------------------------------------------
// Set to stop a running transfer after its current block (a close request, the end of the run).
// Cleared by the caller before each download, never by the transfer.
bool DownloadAbortFlag();
void SetDownloadAbortFlag(bool on);

// The system says a connection to the Internet is configured. `error`: empty when connected,
// otherwise the system's text for the failure.
bool InternetConnected(std::string& error);
bool InternetConnected();

// The Content-Length that the server reports for `url` (opened as given, the cache may answer);
// -1 when it reports none or the address cannot be opened. Writes the trace line
// "HTTP_GetFileSize=N  URL" whenever the address could be opened.
int32_t HTTP_GetFileSize(const std::string& url);

// What a transfer learnt beyond its error text.
struct TransferReport {
    uint32_t status = 0;             // the HTTP status of the first answer; 0 when there was none
    int64_t retryAfterSeconds = -1;  // a busy server's (429, 503) Retry-After, 0..86400; -1 none
    int requests = 0;                // requests made for the body: 1, and one per try after a break
    uint64_t resumedFrom = 0;        // the bytes on disk that the last Range request continued
};

// Fetches `url` in blocks of at most 8192 bytes, always from the server. The blocking calls run
// on a worker thread (TransferRequest); this thread waits for each block while it dispatches
// messages, writes the body, steps `bar` and tests DownloadAbortFlag, so a close request ends the
// transfer at once, even while the server stalls. With a `localFile` the body goes to a temporary
// file beside it (named after the version the server reports, its validator and length, so that
// another version never continues an old part) that takes the local name only once the whole body
// has arrived and the file itself holds exactly its length (or, with `held`, stays under its
// temporary name and is handed over open in `held`, for the caller to check, name and use); an empty
// `localFile` delivers the body in `content`. `progressWindow` is shown while the transfer runs;
// `bar` (may be null) is started, stepped, told the file's name and, at the end, told to show
// what it counted.
// A body to disk that breaks off (a read fails, or it ends before its Content-Length) is continued
// from the bytes it has: up to three more requests, after pauses of 1, 2 and 4 seconds (messages
// dispatched, a close request honoured), ask with Range for the rest of the same version
// (If-Range: the first answer's strong ETag, else its Last-Modified); a server without either
// gets no such request, and neither does one whose ETag is weak. An answer of 200 (the range
// ignored, or the file changed) or 416 starts
// the file again. When the transfer starts, every earlier partial download of the local file
// (local + "." + digits) is removed, and nothing else; with `keepPartial` the partial file of this
// very version (the same temporary name: the same validator and length) is continued instead, or,
// when it cannot be opened as it lies, the body starts again from its first byte. The local
// name keeps what it held until the whole body replaces it.
// `error` is empty on success; on any failure `content` is empty, the local name is as it was (the
// caller must not take it for the new file), and a partial body stays under its temporary name. A
// body shorter than its Content-Length is a failure; a body without Content-Length is complete
// when the server ends it. A busy server (429, 503) is a failure ("NAME --- Server busy (HTTP
// 503)") whose Retry-After goes into `report`. A `limit` above 0 caps the body: a larger announced
// length fails before the first block, and a body that grows past the limit stops there and
// leaves nothing behind (no partial file either), so an endless or oversized body never fills
// memory or the disk.
void HTTP_DownloadFile_Incremental(HWND progressWindow, const std::string& url, const std::string& localFile,
                                   std::string& error, TProgBar* bar, std::string& content, uint64_t limit = 0,
                                   bool keepPartial = false, TransferReport* report = nullptr,
                                   HeldFile* held = nullptr);

// --- helpers of the transfer, exposed for the tools that measure it --------------------------------
// The address to open: as given when it names the "http://" or "https://" scheme, otherwise with
// "http://" put in front.
std::string DownloadAddress(const std::string& url);
// The failure of a file (`name`) beyond the `limit` its caller allowed, from a server or a folder.
std::string DownloadTooLargeText(const std::string& name, uint64_t limit);
// The progress bar's range for `size` bytes in blocks of `block`: one step per block, and one.
uint64_t DownloadProgressMaximum(uint32_t size, uint32_t block);
// The file a transfer writes its body into, created new: a leftover of an earlier run under the
// same name is emptied, never continued.
UniqueFile OpenTransferFile(const std::string& path);
// Deletes the earlier partial downloads of `localFile` (IsTemporaryDownloadName), nothing else;
// `keep` (a full path) is spared.
void DeleteTemporaryDownloads(const std::string& localFile, const std::string& keep = std::string());
