// ulvbuild: copies the stub executable and appends a container of setup data to the copy; also
// writes the files a publisher uploads beside a new setup (the INFO file and an inform page) and
// makes and uses publisher keys. This file chooses the mode and turns its outcome into the exit
// code (see BuilderOptions.h); the modes live in SetupMode, PublishMode and KeysMode.
// ReportMode reads the agents' outcome reports back from the report address's access log.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "builder/BuildError.h"
#include "builder/BuilderHelp.h"
#include "builder/BuilderOptions.h"
#include "builder/KeysMode.h"
#include "builder/PublishMode.h"
#include "builder/ReportMode.h"
#include "builder/SetupMode.h"
#include "builder/Signing.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

using namespace ulvbuild;

namespace {

using builder::BuildError;

int Run(const std::vector<std::string>& args)
{
    try {
        Options options = ParseArguments(args);
        if (options.help) {
            std::cout << HelpText();
            return kExitOk;
        }
        if (!options.reportLogs.empty())
            return RolloutReportMode(options);
        if (options.reportCsv || options.reportSvg)
            throw UsageError(std::string(options.reportCsv ? "--csv" : "--svg") + " needs --rollout-report (see --help)");
        if (options.newKey)
            return NewKey(options);
        if (options.signFile)
            return SignOnly(options);
        if (options.signKey && !options.writeInfo)
            throw UsageError("--sign-key needs --write-info or --sign (see --help)");
        if (options.writeInfo && options.informPage)
            throw UsageError("--write-info and --inform-page write one file each; run ulvbuild twice");
        if (options.writeInfo)
            return WriteInfo(options);
        if (options.informPage)
            return WriteInformPage(options);
        return BuildSetup(options);
    } catch (const UsageError& e) {
        std::cerr << "ulvbuild: " << e.what() << '\n';
        return kExitUsage;
    } catch (const builder::KeyError& e) {
        std::cerr << "ulvbuild: " << e.what() << '\n';
        return kExitUsage;
    } catch (const BuildError& e) {
        std::cerr << "ulvbuild: " << e.what() << '\n';
        return kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << "ulvbuild: " << e.what() << '\n';
        return kExitFailure;
    }
}

}  // namespace

#ifdef _WIN32
// The narrow arguments of a Windows process are in its ANSI code page, which may lack the very
// characters a name holds; the builder takes the wide ones and carries them as UTF-8, as on Linux.
int main()
{
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (wide == nullptr) {
        std::cerr << "ulvbuild: cannot read the command line\n";
        return kExitFailure;
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, nullptr, 0, nullptr, nullptr);
        if (length <= 0) {
            LocalFree(wide);
            std::cerr << "ulvbuild: argument " << i << " is not valid Unicode text\n";
            return kExitUsage;
        }
        std::string arg(static_cast<size_t>(length), '\0');
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, arg.data(), length, nullptr, nullptr);
        arg.pop_back();  // the terminating NUL
        args.push_back(arg);
    }
    LocalFree(wide);
    return Run(args);
}
#else
int main(int argc, char** argv)
{
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
