#pragma once
// The publisher's signature over the INFO file, for an agent whose container carries a publisher
// key: the INFO file is trusted only when its ".sig" beside it on the server (or in the folder it
// came from) verifies with one of the agent's keys, and only then is anything of it used or
// written to the INFO path. The verified signature is kept beside the local INFO file, so that a
// later read can tell verified content from whatever else lies there.
#include <string>

// Whether this agent asks for signed publications.
bool AgentHasPublisherKey();

// Checks `content`, the INFO file `name` that arrived from `folder` (a local or network folder
// when `fromFolder`, else an HTTP folder), against `name` + ".sig" fetched from the same place
// (at most SignatureFileLimit bytes). A verified `content` must then carry a "[Signed]" section
// that binds it to this product and is current (SignedInfo.h: no older than the latest one
// accepted, whose "Published" is kept in the .original file; not ahead of the clock by more than
// a day; not expired). Empty when the agent has no key or both hold (then the signature is
// written beside the local INFO file); otherwise the error text, naming the reason (logged), and
// the local signature is removed.
std::string CheckInfoSignature(const std::string& folder, const std::string& name, bool fromFolder,
                               const std::string& content);

// Whether the local INFO file may be read: always without a key; with one, only when the local
// signature beside it verifies it.
bool LocalInfoTrusted();

// With a key, a file downloaded on the strength of the INFO file must be pinned by it: the
// refusal text when `publishedSha256` (the signed INFO file's digest key) is empty, else empty.
std::string UnpinnedFileRefusal(const std::string& publishedSha256);
