#pragma once
// The blocking calls of one HTTP request (opening the address, the answer's headers, reading the
// body) on a thread of their own, so that the window's thread never waits inside the Internet
// library: it waits for the worker while it dispatches messages, and it alone writes files, steps
// bars and reads the abort flag. The worker touches no window and no state but its request's
// (handed over under a lock, and freed by whichever of the two lets go last); a stalled server
// therefore never freezes the window, and a close request ends the transfer at once by closing the
// request from the window's thread.
#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

constexpr uint32_t DownloadBufferSize = 8192;
// Block size for a file of `size` bytes: a tenth of it, within 1..8192.
uint32_t DownloadBlockSize(uint32_t size);

// What the server answered, read by the worker from the headers.
struct AnswerHeaders {
    bool sessionOpened = false;  // the library and a session were there
    bool opened = false;         // the address was opened: an answer (or a cache's) arrived
    DWORD openError = 0;         // the system's code when it was not
    uint32_t status = 0;         // 0: the server closed without answering
    uint32_t contentLength = 0xFFFFFFFF;  // none sent: 4294967295
    uint32_t lastModifiedStamp = 0;       // Last-Modified as a DOS date-time, 0 when missing
    std::string etag, lastModified, contentRange, retryAfter, date;
};

enum class BlockResult {
    Data,     // a block arrived
    End,      // the body ended (the server sent all it had, or closed the connection)
    Failed,   // a read failed; `failure` says why
    Aborted,  // the wait was given up: a close request, or the program is ending
};

// Whether and when the worker reads the body.
enum class BodyReading {
    None,        // the headers only (a size query)
    AtOnce,      // right after the headers
    WhenAsked,   // once the caller asks (ReadBody): it may find from the headers that it wants
                 // another request instead, and then no more of this body than the connection
                 // holds is sent for nothing
};

class TransferRequest {
public:
    // Starts the worker: a session with `userAgent` and the transfers' time-outs, `address` opened
    // with `flags` and the extra `headers` (may be empty), the answer's headers read and, when
    // `reading` says so, the body read ahead of the caller in blocks of `block` bytes (0: a tenth
    // of the announced length within 1..8192), never more than about 512 KB ahead. Every wait ends
    // when `abortRequested` (may be null) answers true, and when the program is ending.
    TransferRequest(const char* userAgent, const std::string& address, const std::string& headers, DWORD flags,
                    uint32_t block, BodyReading reading, bool (*abortRequested)());
    ~TransferRequest();
    TransferRequest(const TransferRequest&) = delete;
    TransferRequest& operator=(const TransferRequest&) = delete;

    // Waits for the answer's headers while dispatching messages; false when the wait was given up.
    bool WaitForHeaders(AnswerHeaders& headers);
    // The answer's headers when they are there, without waiting; false while they are not.
    bool HeadersArrived(AnswerHeaders& headers);
    // Lets a worker started with BodyReading::WhenAsked read the body.
    void ReadBody();
    // The next block of the body into `data`; waits, dispatching messages, while none is there.
    BlockResult NextBlock(std::string& data, std::string& failure);
    // Stops the worker: the request is closed from this thread (a read that waits for a stalled
    // server returns), and the worker is left to end by itself, with nothing of the caller's.
    void Cancel();
    // The wait was given up because the program is ending (a quit message arrived).
    bool QuitSeen() const { return quitSeen_; }

    struct Shared;  // what the caller and the worker share (TransferWorker.cpp)

private:
    bool Wait(bool (*ready)(const Shared&), DWORD sliceMs);
    bool Aborted() const;

    Shared* shared_ = nullptr;
    HANDLE thread_ = nullptr;
    bool (*abortRequested_)();
    bool quitSeen_ = false;
};
