#include "inet/TransferWorker.h"

#include <deque>
#include <utility>

#include "inet/WinINetSession.h"
#include "util/UtilsWin.h"

namespace {

// How far the worker reads ahead: enough that the window's thread, busy with a file or a message
// for a moment, never makes the connection wait, and no more than a bounded piece of memory.
constexpr size_t kReadAheadBytes = 524288;
constexpr size_t kMinBlocksAhead = 16;
// A wait for the headers wakes up at least this often by itself, whatever arrives.
constexpr DWORD kWaitSliceMs = 100;
// The caller waiting for blocks is woken by a batch of them, not by each: every wake is a round
// trip through the system (under Wine, through its server), as costly as a block itself. A wait
// for blocks ends after this long anyway, so a body that trickles in is still taken in promptly.
constexpr size_t kWakeBatchBlocks = 16;
constexpr DWORD kBlockWaitSliceMs = 20;

std::string QueryText(HINTERNET request, DWORD level)
{
    char buffer[1024] = {};
    DWORD length = sizeof buffer - 1;
    if (!WinINet::HttpQueryInfoA(request, level, buffer, &length, nullptr))
        return std::string();
    return std::string(buffer, length < sizeof buffer ? length : sizeof buffer - 1).c_str();
}

AnswerHeaders ReadHeaders(HINTERNET request)
{
    AnswerHeaders h;
    h.sessionOpened = h.opened = true;
    h.status = StatusCode(request);
    h.contentLength = ContentLength(request);
    h.lastModifiedStamp = LastModifiedStamp(request);
    h.etag = QueryText(request, HTTP_QUERY_ETAG);
    h.lastModified = QueryText(request, HTTP_QUERY_LAST_MODIFIED);
    h.contentRange = QueryText(request, HTTP_QUERY_CONTENT_RANGE);
    h.retryAfter = QueryText(request, HTTP_QUERY_RETRY_AFTER);
    h.date = QueryText(request, HTTP_QUERY_DATE);
    return h;
}

// The detail of a failed read, on the thread that read: the system's text, else the server's.
std::string ReadFailureDetail()
{
    std::string detail = LastErrorText();
    if (detail.empty())
        detail = LastResponseText();
    return detail.empty() ? std::string() : " (" + detail + ")";
}

}  // namespace

// Everything the two threads share; every field below the lock is read and written under it.
struct TransferRequest::Shared {
    volatile LONG references = 2;  // the caller and the worker; the last one deletes
    // Set before the worker starts, never changed.
    std::string userAgent, address, headers;
    DWORD flags = 0;
    uint32_t block = 0;
    BodyReading reading = BodyReading::AtOnce;
    UniqueKernelHandle ready{CreateEventA(nullptr, FALSE, FALSE, nullptr)};  // wakes the caller

    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE roomAhead = CONDITION_VARIABLE_INIT;  // wakes the worker
    bool callerWaiting = false;
    bool headersReady = false;
    AnswerHeaders answer;
    std::deque<std::string> blocks;
    size_t blocksAhead = kMinBlocksAhead;
    bool finished = false;  // the worker read its last block, or gave up
    bool failed = false;
    std::string failure;
    bool cancelled = false;
    bool bodyWanted = false;  // the caller asked for the body (BodyReading::WhenAsked)
    HINTERNET request = nullptr;  // closed by whoever takes it out of here (TakeRequest)

    void Release()
    {
        if (InterlockedDecrement(&references) == 0)
            delete this;
    }
    // Under the lock: the caller hears of what changed, if it waits.
    void WakeCaller()
    {
        if (callerWaiting) {
            callerWaiting = false;
            SetEvent(ready.Get());
        }
    }
    // Under the lock: the request is taken out by whichever thread comes first, which alone closes
    // it, after letting go of the lock (closing can take the library a good part of a second, and
    // the other thread must not wait for the lock meanwhile: the window would not answer).
    HINTERNET TakeRequest() { return std::exchange(request, nullptr); }
    void Lock() { AcquireSRWLockExclusive(&lock); }
    void Unlock() { ReleaseSRWLockExclusive(&lock); }
};

namespace {

DWORD WINAPI TransferThread(LPVOID parameter);

}  // namespace

uint32_t DownloadBlockSize(uint32_t size)
{
    const uint32_t block = size / 10;
    return block < 1 ? 1 : (block > DownloadBufferSize ? DownloadBufferSize : block);
}

TransferRequest::TransferRequest(const char* userAgent, const std::string& address, const std::string& headers,
                                 DWORD flags, uint32_t block, BodyReading reading,
                                 bool (*abortRequested)())
    : abortRequested_(abortRequested)
{
    // Every entry point is bound here, on the caller's thread, before the worker may use any.
    BindWinINet();
    shared_ = new Shared;
    shared_->userAgent = userAgent;
    shared_->address = address;
    shared_->headers = headers;
    shared_->flags = flags;
    shared_->block = block;
    shared_->reading = reading;
    HoldWinINet();  // let go by the worker when it ends: the library stays while it may call in
    thread_ = CreateThread(nullptr, 0, TransferThread, shared_, 0, nullptr);
    if (!thread_) {
        // No thread: the request ends as one whose session could not be opened.
        LetGoWinINet();
        shared_->headersReady = shared_->finished = shared_->failed = true;
        shared_->Release();
    }
}

TransferRequest::~TransferRequest()
{
    Cancel();
    if (thread_)
        CloseHandle(thread_);
    shared_->Release();
}

bool TransferRequest::Aborted() const
{
    return quitSeen_ || (abortRequested_ && abortRequested_());
}

bool TransferRequest::Wait(bool (*ready)(const Shared&), DWORD sliceMs)
{
    for (;;) {
        shared_->Lock();
        const bool done = ready(*shared_);
        if (!done)
            shared_->callerWaiting = true;
        shared_->Unlock();
        if (done)
            return true;
        if (Aborted())
            return false;
        const HANDLE event = shared_->ready.Get();
        // Messages are looked for only when some arrived: looking costs a round trip too.
        // A quit (the program is ending) stays queued for the loop that owns the thread.
        if (MsgWaitForMultipleObjects(1, &event, FALSE, sliceMs, QS_ALLINPUT) == WAIT_OBJECT_0 + 1 &&
            DispatchPendingMessages())
            quitSeen_ = true;
    }
}

bool TransferRequest::WaitForHeaders(AnswerHeaders& headers)
{
    if (!Wait([](const Shared& s) { return s.headersReady; }, kWaitSliceMs))
        return false;
    shared_->Lock();
    headers = shared_->answer;
    shared_->Unlock();
    return true;
}

bool TransferRequest::HeadersArrived(AnswerHeaders& headers)
{
    shared_->Lock();
    const bool ready = shared_->headersReady;
    if (ready)
        headers = shared_->answer;
    shared_->Unlock();
    return ready;
}

BlockResult TransferRequest::NextBlock(std::string& data, std::string& failure)
{
    if (Aborted())
        return BlockResult::Aborted;
    if (!Wait([](const Shared& s) { return !s.blocks.empty() || s.finished; }, kBlockWaitSliceMs))
        return BlockResult::Aborted;
    shared_->Lock();
    BlockResult result = BlockResult::End;
    if (!shared_->blocks.empty()) {
        data = std::move(shared_->blocks.front());
        shared_->blocks.pop_front();
        WakeConditionVariable(&shared_->roomAhead);
        result = BlockResult::Data;
    } else if (shared_->failed) {
        failure = shared_->failure;
        result = BlockResult::Failed;
    }
    shared_->Unlock();
    return result;
}

void TransferRequest::ReadBody()
{
    shared_->Lock();
    shared_->bodyWanted = true;
    WakeAllConditionVariable(&shared_->roomAhead);
    shared_->Unlock();
}

void TransferRequest::Cancel()
{
    if (!thread_)
        return;
    // Nothing of the caller's is left with the worker, so the caller never waits for it: closing
    // a session can take the library a good part of a second, which the window would show as a
    // freeze at the end of every transfer.
    shared_->Lock();
    shared_->cancelled = true;
    const HINTERNET closing = shared_->TakeRequest();
    WakeAllConditionVariable(&shared_->roomAhead);
    shared_->Unlock();
    // Closing the request ends a read that waits for a stalled server.
    if (closing)
        WinINet::InternetCloseHandle(closing);
}

namespace {

DWORD WINAPI TransferThread(LPVOID parameter)
{
    auto* s = static_cast<TransferRequest::Shared*>(parameter);
    {
        const UniqueInternetHandle root = OpenInternetSession(s->userAgent.c_str());
        HINTERNET request = nullptr;
        AnswerHeaders answer;
        if (root) {
            SetLastError(0);
            request = WinINet::InternetOpenUrlA(root.Get(), s->address.c_str(),
                                                s->headers.empty() ? nullptr : s->headers.c_str(),
                                                static_cast<DWORD>(s->headers.size()), s->flags, 0);
            if (request) {
                answer = ReadHeaders(request);
            } else {
                answer.sessionOpened = true;
                answer.openError = GetLastError();
            }
        }
        const uint32_t block =
            s->block != 0 ? s->block : DownloadBlockSize(answer.opened ? answer.contentLength : 0);

        s->Lock();
        s->answer = answer;
        s->headersReady = true;
        s->request = request;
        s->finished = s->reading == BodyReading::None || !s->request;
        s->failed = !s->request;
        s->blocksAhead = kReadAheadBytes / block > kMinBlocksAhead ? kReadAheadBytes / block : kMinBlocksAhead;
        SetEvent(s->ready.Get());
        s->callerWaiting = false;
        while (!s->finished && s->reading == BodyReading::WhenAsked && !s->bodyWanted && !s->cancelled)
            SleepConditionVariableSRW(&s->roomAhead, &s->lock, INFINITE, 0);
        while (!s->finished) {
            while (!s->cancelled && s->blocks.size() >= s->blocksAhead)
                SleepConditionVariableSRW(&s->roomAhead, &s->lock, INFINITE, 0);
            if (s->cancelled)
                break;
            HINTERNET reading = s->request;
            s->Unlock();

            std::string data(block, '\0');
            DWORD read = 0;
            SetLastError(0);
            const bool ok = WinINet::InternetReadFile(reading, data.data(), block, &read) != FALSE;
            const std::string failure = ok ? std::string() : ReadFailureDetail();

            s->Lock();
            if (s->cancelled)
                break;
            if (ok && read > 0) {
                data.resize(read);
                s->blocks.push_back(std::move(data));
                if (s->blocks.size() >= kWakeBatchBlocks || s->blocks.size() >= s->blocksAhead)
                    s->WakeCaller();
            } else {
                s->finished = true;
                s->failed = !ok;
                s->failure = failure;
                s->WakeCaller();
            }
        }
        const HINTERNET closing = s->TakeRequest();  // unless a cancel took it
        s->finished = true;
        s->WakeCaller();
        s->Unlock();
        if (closing)
            WinINet::InternetCloseHandle(closing);
    }  // the session closes here, on the thread that used it
    LetGoWinINet();
    s->Release();
    return 0;
}

}  // namespace
