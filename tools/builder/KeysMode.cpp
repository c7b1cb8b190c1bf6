/*
 * Runs the two key modes: each refuses options outside its own set, turns the UTF-8 option texts
 * into host paths, calls the signing code and reports what it wrote.
 */
#include "builder/KeysMode.h"

#include <filesystem>
#include <iostream>

#include "builder/HostPath.h"
#include "builder/Signing.h"

namespace ulvbuild {

namespace fs = std::filesystem;

int NewKey(const Options& o)
{
    OnlyThese(o, "--new-key", {"--new-key"});
    builder::WriteNewKey(builder::HostPath(*o.newKey));
    std::cout << "ulvbuild: wrote private key " << *o.newKey << " and public key " << *o.newKey << ".pub.pem\n";
    return kExitOk;
}

int SignOnly(const Options& o)
{
    OnlyThese(o, "--sign", {"--sign", "--sign-key"});
    // Tested only after OnlyThese has accepted the command line.
    if (!o.signKey)
        throw UsageError("--sign needs --sign-key KEY.pem, the private key");
    const fs::path signature = builder::SignFile(builder::HostPath(*o.signFile), builder::HostPath(*o.signKey));
    std::cout << "ulvbuild: wrote signature " << builder::HostText(signature) << '\n';
    return kExitOk;
}

}  // namespace ulvbuild
