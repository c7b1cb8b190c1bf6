#include "inet/InetHTTP.h"

#include <memory>

#include "inet/CommUtils.h"
#include "inet/RetryAfter.h"
#include "inet/TransferResume.h"
#include "inet/TransferWorker.h"
#include "inet/UProgBar.h"
#include "util/FileHash.h"
#include "util/Files.h"
#include "util/PathText.h"
#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

bool g_downloadAbort = false;
// How often a transfer lets waiting messages through: often enough that the window answers at
// once and a close request stops the transfer after the block it arrived in.
constexpr uint32_t kDispatchIntervalMs = 10;

// --- transfer helpers ------------------------------------------------------------------------

// The part of the address after its last separator, for the messages the user reads.
std::string DisplayName(const std::string& url)
{
    const std::string path = ReplaceChar(url, '/', '\\');
    const size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What the user is told when the connection was refused because of a secure server's certificate,
// or when the server did not answer in time; empty for every other failure (those keep the plain
// message).
std::string OpenFailureDetail(DWORD code)
{
    switch (code) {
    case ERROR_INTERNET_TIMEOUT:
        return "the server did not answer in time";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        return "the server's certificate is not valid for this address";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        return "the server's certificate has expired or is not yet valid";
    case ERROR_INTERNET_INVALID_CA:
        return "the server's certificate is not issued by a trusted authority";
    case ERROR_INTERNET_SEC_CERT_REVOKED:
        return "the server's certificate has been revoked";
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case 12175:  // ERROR_INTERNET_SECURE_FAILURE: the secure channel could not be set up
        return "the server's certificate was refused";
    default:
        return std::string();
    }
}

// Where the body goes: a file kept open for the whole transfer (created on the first block, so a
// body that never starts leaves no file; continued as it lies when a broken transfer goes on), or
// memory. The file is opened as a held file (others may only read it), so that the very handle
// that wrote it can be handed on, to be checked and used with nobody changing it in between.
class BodySink {
public:
    BodySink(std::string temporaryFile, std::string& content)
        : temporaryFile_(std::move(temporaryFile)), content_(content)
    {
    }
    bool ToFile() const { return !temporaryFile_.empty(); }
    const std::string& Name() const { return temporaryFile_; }
    // The file the body goes to, before anything is written.
    void SetTarget(const std::string& temporaryFile) { temporaryFile_ = temporaryFile; }
    // The `onDisk` bytes a partial file of an earlier run holds are kept: the next block follows
    // them. False when the file cannot be opened as it lies (another process holds it, or it is no
    // longer the length it had), and then nothing of it may be taken for part of the body.
    bool Continue(uint64_t onDisk)
    {
        file_ = HeldFile::Open(temporaryFile_, true);
        if (!file_.IsOpen() || file_.Size() != static_cast<int64_t>(onDisk) ||
            !SetFilePointerEx(file_.Get(), LARGE_INTEGER{}, nullptr, FILE_END)) {
            file_.Close();
            return false;
        }
        written_ = onDisk;
        return true;
    }
    // Everything written so far is dropped: the body starts again, under `temporaryFile` (the same
    // name, or the name of the version the server has now, the old part then deleted).
    void Restart(const std::string& temporaryFile)
    {
        file_.Close();
        content_.clear();
        written_ = 0;
        if (ToFile() && temporaryFile != temporaryFile_)
            DeleteFileA(temporaryFile_.c_str());
        temporaryFile_ = temporaryFile;
        if (ToFile())
            file_ = HeldFile(OpenTransferFile(temporaryFile_), temporaryFile_);
    }
    bool Append(const char* data, size_t length)
    {
        if (!ToFile()) {
            content_.append(data, length);
            return true;
        }
        if (!file_.IsOpen()) {
            // A file that should follow bytes already written is never made anew: it would hold
            // the rest of the body alone.
            if (written_ > 0)
                return false;
            file_ = HeldFile(OpenTransferFile(temporaryFile_), temporaryFile_);
            if (!file_.IsOpen())
                return false;
        }
        DWORD written = 0;
        if (!WriteFile(file_.Get(), data, static_cast<DWORD>(length), &written, nullptr) || written != length)
            return false;
        written_ += length;
        return true;
    }
    // The body is whole only when the file itself holds exactly the bytes written, all of them.
    bool HoldsExactly(uint64_t length) const
    {
        if (!ToFile())
            return content_.size() == length;
        return written_ == length && file_.IsOpen() && file_.Size() == static_cast<int64_t>(length);
    }
    // The window keeps answering while the system closes the file (see CloseFileAnswering).
    void Close() { file_.Close(); }
    // The open file, for a caller that checks and uses it before anybody may change it.
    HeldFile Hand() { return std::move(file_); }

private:
    std::string temporaryFile_;
    std::string& content_;
    HeldFile file_;
    uint64_t written_ = 0;  // the bytes the file holds: an earlier part continued, and every block since
};

// Waits `milliseconds` while dispatching messages; false as soon as a close request arrives or
// the program is ending.
bool PauseHonouringAbort(uint32_t milliseconds)
{
    const int64_t end = MillisecondClock() + milliseconds;
    for (;;) {
        if (DispatchPendingMessages() || DownloadAbortFlag())
            return false;
        const int64_t left = end - MillisecondClock();
        if (left <= 0)
            return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left < 50 ? left : 50), QS_ALLINPUT);
    }
}

// One download: the first request, and the requests for the rest of a body that broke off.
class Transfer {
public:
    Transfer(HWND window, const std::string& url, const std::string& localFile, TProgBar* bar, std::string& content,
             uint64_t limit, bool keepPartial, TransferReport& report, HeldFile* held)
        : window_(window), url_(url), address_(DownloadAddress(url)), displayName_(DisplayName(url)),
          localFile_(localFile), bar_(bar), limit_(limit), keepPartial_(keepPartial), report_(report), held_(held),
          sink_(std::string(), content)
    {
    }

    void Fetch(std::string& error)
    {
        report_.requests = 1;
        // When a partial file of an earlier run may be continued, the body waits until the answer
        // has told which version the server has.
        request_ = std::make_unique<TransferRequest>(
            DownloadUserAgent, address_, std::string(), INTERNET_FLAG_RELOAD, 0,
            keepPartial_ && !localFile_.empty() ? BodyReading::WhenAsked : BodyReading::AtOnce,
            DownloadAbortFlag);
        AnswerHeaders answer;
        if (!request_->WaitForHeaders(answer)) {
            error_ = "Download Aborted";
        } else if (!answer.sessionOpened) {
            error_ = "Unable to initialize \"WinINet.dll\"";
        } else if (!answer.opened) {
            error_ = "Unable to open Internet Connection: " + url_;
            const std::string problem = OpenFailureDetail(answer.openError);
            if (!problem.empty())
                error_ += " (" + problem + ")";
        } else {
            report_.status = answer.status;
            if (answer.status == 0) {
                // A connection that ends before any answer is no empty file: nothing was said.
                error_ = "Unable to open Internet Connection: " + url_ + " (the server did not answer)";
            } else if (IsBusyStatus(answer.status)) {
                // A busy server's page is no file; when it says when to come back, the caller may wait.
                report_.retryAfterSeconds = RetryAfterSeconds(answer.retryAfter, answer.date, UtcSecondsNow());
                error_ = displayName_ + " --- Server busy (HTTP " + IntToStr(answer.status) + ")";
            } else if (answer.contentLength == 0) {
                error_ = url_ + " --- File Not Found !";
            } else if (limit_ > 0 && answer.contentLength != 0xFFFFFFFF && answer.contentLength > limit_) {
                error_ = DownloadTooLargeText(displayName_, limit_);
            } else {
                Receive(answer);
            }
        }
        request_.reset();
        error = error_;
    }

private:
    bool SizeKnown() const { return size_ != 0xFFFFFFFF; }
    // A broken body can be continued: it goes to disk, its length is known and the server named
    // its version, so that only bytes of the same file are ever put after ours.
    bool Resumable() const { return sink_.ToFile() && SizeKnown() && !validator_.empty(); }

    // Takes the answer's length, date and version as the file's, and starts the bars afresh.
    void TakeVersion(const AnswerHeaders& answer)
    {
        size_ = answer.contentLength;
        validator_ = ResumeValidator(answer.etag, answer.lastModified);
        temporaryName_.clear();
        if (!localFile_.empty()) {
            const std::string digits = PartialNameDigits(TextSha256(PartialVersionKey(validator_, size_)));
            // Without the system's hash no version can be named: nothing of it is ever continued.
            if (digits.empty())
                validator_.clear();
            temporaryName_ = localFile_ + "." + (digits.empty() ? std::string("0") : digits);
        }
        block_ = DownloadBlockSize(size_);
        received_ = 0;
        rate_ = TBytesRate(size_ > 102400, size_ > 10485760);
        lastText_.clear();
        lastTextTick_ = 0;
        if (bar_)
            bar_->ProgressStart(1, static_cast<int64_t>(DownloadProgressMaximum(size_, block_)));
    }

    const std::string& TemporaryName() const { return temporaryName_; }

    void Receive(const AnswerHeaders& answer)
    {
        if (reinterpret_cast<UINT_PTR>(window_) > 10)
            ShowWindow(window_, SW_SHOW);
        TakeVersion(answer);
        // What an earlier run left of this very version may be continued (when the caller keeps
        // partial files); every other partial download of the local file goes, and nothing else:
        // the local name lies in a folder of other files, a product's beside its agent, and keeps
        // its file until a whole body replaces it.
        uint64_t onDisk = 0;
        if (!localFile_.empty()) {
            const std::string name = TemporaryName();
            const int64_t partial = keepPartial_ && FileExists(name) ? FileSizeByName(name) : 0;
            if (partial > 0 && SizeKnown() && KeptPartialContinues(static_cast<uint64_t>(partial), size_, validator_)) {
                onDisk = static_cast<uint64_t>(partial);
                DeleteTemporaryDownloads(localFile_, name);
            } else {
                DeleteTemporaryDownloads(localFile_);
            }
            sink_.SetTarget(name);
        }
        if (bar_)
            bar_->ProgressCaption(displayName_);

        Outcome outcome;
        if (onDisk > 0 && sink_.Continue(onDisk)) {
            received_ = onDisk;
            outcome = OpenRest() ? Drain() : Outcome::Broken;
        } else {
            // A partial file that cannot be continued as it lies (another program holds it for a
            // moment) is not part of this body: the first answer's body is taken from its start.
            if (onDisk > 0) {
                TracePid(" HTTP_DownloadFile_Incremental: the partial " + sink_.Name() + " cannot be continued");
                sink_.Restart(sink_.Name());
            }
            request_->ReadBody();
            outcome = Drain();
        }
        for (int retry = 1; outcome == Outcome::Broken && retry <= ResumeRetries && Resumable(); ++retry) {
            if (!PauseHonouringAbort(ResumePauseMs(retry))) {
                outcome = Outcome::Stopped;
                break;
            }
            TracePid(" HTTP_DownloadFile_Incremental: resuming " + displayName_ + " at " +
                     IntToStr(static_cast<int64_t>(received_)) + " of " + IntToStr(size_) + " bytes");
            error_.clear();
            outcome = OpenRest() ? Drain() : Outcome::Broken;
        }
        // A body is complete only when the file on disk holds exactly its length: checked on the
        // file itself, before it takes the local name.
        const bool whole = error_.empty() && sink_.HoldsExactly(received_) && (!SizeKnown() || received_ == size_);
        if (!whole || !held_)
            sink_.Close();
        if (bar_)
            bar_->ProgressEnd();
        // A body beyond its limit is not worth resuming: it goes at once, whatever it is.
        if (tooLarge_ && sink_.ToFile())
            DeleteFileA(sink_.Name().c_str());
        if ((DownloadAbortFlag() || request_->QuitSeen()) && !tooLarge_)
            error_ = "Download Aborted";
        // A body that ends before its announced length was cut off (a dropped connection ends the
        // read like the end of the data does): never a finished file.
        if (error_.empty() && SizeKnown() && received_ != size_)
            error_ = displayName_ + " --- Download incomplete: " + IntToStr(static_cast<int64_t>(received_)) + " of " +
                     IntToStr(size_) + " bytes arrived";
        if (error_.empty() && !whole)
            error_ = displayName_ + " --- Download incomplete: the file " + sink_.Name() + " does not hold the " +
                     IntToStr(static_cast<int64_t>(received_)) + " bytes that arrived";
        if (error_.empty() && sink_.ToFile() && held_) {
            // Checked and used by the caller as it lies, under its temporary name, still held.
            *held_ = sink_.Hand();
        } else if (error_.empty() && sink_.ToFile()) {
            // Only a complete body replaces the local file.
            DeleteFileA(localFile_.c_str());
            if (!MoveFileA(sink_.Name().c_str(), localFile_.c_str()))
                error_ = displayName_ + " --- Unable to save the file as " + localFile_ + " (" + LastErrorText() + ")";
        }
        if (!error_.empty())
            sink_.Close();
    }

    enum class Outcome { Done, Broken, Stopped };

    // Takes the blocks of the current request until its body ends.
    Outcome Drain()
    {
        std::string data;
        std::string failure;
        for (;;) {
            // Messages also while blocks keep coming, so that the window answers at once and a
            // close request stops the transfer before the next block.
            DispatchPendingMessagesEvery(kDispatchIntervalMs);
            const BlockResult result = request_->NextBlock(data, failure);
            if (result == BlockResult::Aborted)
                return Outcome::Stopped;
            if (result == BlockResult::Failed) {
                error_ = displayName_ + " --- Error downloading file" + failure;
                return Resumable() ? Outcome::Broken : Outcome::Stopped;
            }
            if (result == BlockResult::End) {
                if (SizeKnown() && received_ < size_ && Resumable()) {
                    error_ = displayName_ + " --- Download incomplete: " + IntToStr(static_cast<int64_t>(received_)) +
                             " of " + IntToStr(size_) + " bytes arrived";
                    return Outcome::Broken;
                }
                return Outcome::Done;
            }
            received_ += data.size();
            if (limit_ > 0 && received_ > limit_) {
                error_ = DownloadTooLargeText(displayName_, limit_);
                tooLarge_ = true;
                return Outcome::Stopped;
            }
            if (!sink_.Append(data.data(), data.size())) {
                error_ = displayName_ + " --- Error writing file " + sink_.Name() + " (" + LastErrorText() + ")";
                return Outcome::Stopped;
            }
            Step(static_cast<int32_t>(data.size()));
        }
    }

    // One step of the bar per block; the rate window takes every block, and the text is made only
    // for a reader, at most every 50 ms and for the last block.
    void Step(int32_t bytes)
    {
        const uint32_t tick = GetTickCount();
        if (bar_ && bar_->WantsText() &&
            (tick - lastTextTick_ >= kTextIntervalMs || lastText_.empty() || (SizeKnown() && received_ == size_))) {
            lastText_ = rate_.ProgressText(size_, static_cast<int64_t>(received_), bytes, tick);
            lastTextTick_ = tick;
        } else {
            rate_.RateText(bytes, tick);
        }
        if (bar_)
            bar_->ProgressStep(lastText_);
    }

    // Asks for the rest of the body after the bytes on disk, of the same version only. False when
    // this try broke too (no answer, a busy or failing server).
    bool OpenRest()
    {
        ++report_.requests;
        request_->Cancel();
        request_ = std::make_unique<TransferRequest>(DownloadUserAgent, address_,
                                                     ResumeRequestHeaders(received_, validator_),
                                                     INTERNET_FLAG_RELOAD, block_, BodyReading::AtOnce,
                                                     DownloadAbortFlag);
        AnswerHeaders answer;
        if (!request_->WaitForHeaders(answer) || !answer.opened)
            return false;
        switch (JudgeResumeAnswer(answer.status, answer.contentRange, received_, size_)) {
        case ResumeAnswer::Continue:
            report_.resumedFrom = received_;
            return true;
        case ResumeAnswer::Failed:
            return false;
        case ResumeAnswer::StartAgain:
            break;
        }
        if (answer.status != 200) {
            // 416 or a range that does not fit: our bytes are no part of the file; ask for all of it.
            ++report_.requests;
            request_->Cancel();
            request_ = std::make_unique<TransferRequest>(DownloadUserAgent, address_, std::string(),
                                                         INTERNET_FLAG_RELOAD, 0, BodyReading::AtOnce,
                                                         DownloadAbortFlag);
            if (!request_->WaitForHeaders(answer) || !answer.opened || answer.status != 200)
                return false;
        }
        // The whole body from its first byte: the range was ignored, or the file changed.
        if (answer.contentLength == 0 || (limit_ > 0 && answer.contentLength != 0xFFFFFFFF &&
                                          answer.contentLength > limit_))
            return false;
        TakeVersion(answer);
        sink_.Restart(TemporaryName());
        return true;
    }

    static constexpr uint32_t kTextIntervalMs = 50;

    HWND window_;
    std::string url_, address_, displayName_, localFile_;
    TProgBar* bar_;
    uint64_t limit_;
    bool keepPartial_;
    TransferReport& report_;
    HeldFile* held_;
    BodySink sink_;
    std::unique_ptr<TransferRequest> request_;
    std::string error_;
    uint32_t size_ = 0, block_ = 1;
    std::string validator_;
    std::string temporaryName_;  // where the body of this version goes, named after it
    uint64_t received_ = 0;
    bool tooLarge_ = false;
    TBytesRate rate_{false, false};
    std::string lastText_;
    uint32_t lastTextTick_ = 0;
};

}  // namespace

// --- operations ------------------------------------------------------------------------------

bool DownloadAbortFlag() { return g_downloadAbort; }
void SetDownloadAbortFlag(bool on) { g_downloadAbort = on; }

bool InternetConnected(std::string& error)
{
    error.clear();
    DWORD flags = 0;
    SetLastError(0);
    if (WinINet::InternetGetConnectedState(&flags, 0))
        return true;
    error = LastErrorText();
    return false;
}

bool InternetConnected()
{
    std::string ignored;
    return InternetConnected(ignored);
}

int32_t HTTP_GetFileSize(const std::string& url)
{
    // Both requests run on a worker while the window keeps answering; a size query is not stopped
    // by the download abort flag (it may still be set from an earlier transfer), only by the end of
    // the program. A first request is thrown away: some servers and proxies answer the very first
    // request of a session without the length.
    AnswerHeaders answer;
    {
        TransferRequest warmUp(SizeQueryUserAgent, url, std::string(), 0, 0, BodyReading::None, nullptr);
        if (!warmUp.WaitForHeaders(answer))
            return -1;
    }
    TransferRequest request(SizeQueryUserAgent, url, std::string(), 0, 0, BodyReading::None, nullptr);
    if (!request.WaitForHeaders(answer) || !answer.opened)
        return -1;
    const auto size = static_cast<int32_t>(answer.contentLength);
    TraceLine("HTTP_GetFileSize=" + IntToStr(size) + "  " + url);
    return size;
}

std::string DownloadAddress(const std::string& url)
{
    // A secure address is opened as it is (with its certificate checked): "http://" in front of
    // "https://..." would make an address no server answers.
    if (PosCI("http://", url) > 0 || PosCI("https://", url) > 0)
        return url;
    return "http://" + url;
}

std::string DownloadTooLargeText(const std::string& name, uint64_t limit)
{
    return name + " --- File too large: more than " + IntToStr(static_cast<int64_t>(limit)) + " bytes";
}

uint64_t DownloadProgressMaximum(uint32_t size, uint32_t block)
{
    // In 64 bits: with no length sent the size is 4294967295, and the sum would wrap to a range of 1.
    const uint64_t steps = (uint64_t{size} + block - 1) / (block < 1 ? 1 : block);
    return steps + 1;
}

UniqueFile OpenTransferFile(const std::string& path)
{
    // New, never appended to: a part left over from an earlier run (one the clean-up could not
    // remove) would otherwise be put silently in front of this body.
    // Opened as a held file: the handle that writes the body may be the one that is checked and used.
    return UniqueFile(CreateFileA(path.c_str(), HeldFileAccess(true), HeldFileSharing, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

void DeleteTemporaryDownloads(const std::string& localFile, const std::string& keep)
{
    const std::string folder = localFile.substr(0, localFile.size() - FileNamePart(localFile).size());
    WIN32_FIND_DATAA found{};
    UniqueFindHandle find(FindFirstFileA((localFile + ".*").c_str(), &found));
    if (!find)
        return;
    do {
        // The mask also finds the bare name, other extensions and short-name look-alikes: only
        // the long name decides.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            IsTemporaryDownloadName(FileNamePart(localFile), found.cFileName) &&
            !SameText(folder + found.cFileName, keep))
            DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(find.Get(), &found));
}

void HTTP_DownloadFile_Incremental(HWND progressWindow, const std::string& url, const std::string& localFile,
                                   std::string& error, TProgBar* bar, std::string& content, uint64_t limit,
                                   bool keepPartial, TransferReport* report, HeldFile* held)
{
    error.clear();
    content.clear();
    TransferReport ignored;
    TransferReport& said = report ? *report : ignored;
    said = TransferReport();
    if (held)
        *held = HeldFile();
    Transfer(progressWindow, url, localFile, bar, content, limit, keepPartial, said, held).Fetch(error);
    if (!error.empty()) {
        content.clear();
        TracePid(" HTTP_DownloadFile_Incremental: " + error);
    }
}
