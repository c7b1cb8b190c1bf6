#pragma once
// The agent's downloads of its three kinds of file, and the error box they and the check show.
#include <cstdint>
#include <string>

struct TransferReport;
struct PublishedPatch;
class HeldFile;

// Download kinds of DownloadFileAU. A patch (4) is fetched like an update file, but checked by its
// own published size and digest only (it carries no token: the setup rebuilt from it does), and
// its failures are the delta road's to log: it shows no box.
enum : uint8_t { KindInfoFile = 1, KindUpdateFile = 2, KindInformFile = 3, KindPatchFile = 4 };

// Fetches `file` (its name part) from `address` (a local or network folder, or an HTTP folder; the
// test-mode folder instead while test mode is on). The INFO file (kind 1) goes to the agent's
// INFO path and must not be a server error page; an update (2) or inform file (3) goes beside the
// agent and must carry the agent's update token, or it is deleted and "Bad Secret Token!" shown.
// True on success; `error` holds the download's error text.
// An update or inform file whose download broke off keeps its partial file, and the next check
// continues it while the server has the same version. `report` (may be null) receives what the
// transfer learnt from the server (a busy server's Retry-After).
// An update or inform file is checked (its published SHA-256, then its token) under a temporary
// name, held so that nobody else can change it, and only then given its name beside the agent; a
// refused one is deleted and the file of that name that was there before stays. With `held` the
// file stays held, open under its name beside the agent, until the caller lets it go: the bytes
// that were checked are the bytes the caller uses.
// `patch` names the published patch of kind 4.
bool DownloadFileAU(const std::string& address, const std::string& file, uint8_t kind, std::string& error,
                    TransferReport* report = nullptr, HeldFile* held = nullptr, const PublishedPatch* patch = nullptr);

// The file `file` of the folder `address` (the test-mode folder while test mode is on) is the
// very file beside the agent: the folder is the agent's own, and DownloadFileAU took the file as
// it lies. Such a file is the publisher's, never deleted as a download would be.
bool FoundInPlace(const std::string& address, const std::string& file);

// An error box (mode 0) in the agent's box settings.
void ShowAgentError(const std::string& text);
