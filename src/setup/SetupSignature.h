#pragma once
// The web installer's check of a publisher's signature over the setup it is about to run.
#include <string>

class TGFileInfo;

// Empty when `own` (the web installer's container) asks for no signature (it carries no download
// key, or it pins the setup by its digest, which says more than a signature), or when the
// signature verifies with one of its keys; otherwise the error text, naming the reason. The
// signature is `address` + ".sig" for a downloaded setup, `setupFile` + ".sig" for a copy beside
// the web installer.
std::string SetupSignatureRefusal(const TGFileInfo& own, const std::string& setupFile, bool downloaded,
                                  const std::string& address);
