/*
 * Holds the builder's whole --help text: its modes, each option with the form and limits of its
 * value, the token and code-page rules, the language file format and the exit codes. The options
 * it names are parsed by ParseArguments in BuilderOptions.cpp, so an option that is added or
 * renamed must be changed in both places.
 */
#include "builder/BuilderHelp.h"

namespace ulvbuild {

// Returns a pointer to a string literal with static storage, so the caller may keep it for as long
// as the program runs and must not free it. Every call returns the same text.
const char* HelpText()
{
    // A raw string literal with an empty delimiter, so the backslashes and double quotes in the
    // text (such as "\" and "{\rtf1...") appear as written, without escapes. Any closing
    // parenthesis directly followed by a double quote in the text would end the literal early. The
    // text ends with a line end, so printing it leaves the cursor on a fresh line.
    return R"(ulvbuild - appends a container of setup data to a copy of the stub executable

Usage:
  ulvbuild --stub STUB.exe --out SETUP.exe [options]
  ulvbuild --write-info OUT.info --publish FILE --version-new N [publication options]
  ulvbuild --inform-page OUT --update-token TEXT --body FILE [--scrambled]
  ulvbuild --new-key KEY.pem
  ulvbuild --sign FILE --sign-key KEY.pem
  ulvbuild --rollout-report ACCESS_LOG [ACCESS_LOG...] [--csv] [--svg FILE]

The output is the stub, followed by the header strings (language table, update list and,
for an Internet setup, download list), one record per payload file (or several for a large
file), and the 74-byte trailer. For an executable stub ("MZ" at byte 0, "PE" at byte 256)
the offset of the end of the data is written into bytes 248-255 of the copy, so that bytes
added after the build (a signature) do not hide the trailer.

Options take their value as the next argument or after "=" (--level=6).

Input and output:
  --stub FILE             the stub executable to copy (at least 258 bytes)
  --out FILE              the setup file to write (replaced when it exists)
  --files DIR             every regular file below DIR becomes a payload file, named by its
                          path relative to DIR with "\" as separator, in sorted order;
                          may be repeated
  --file SRC=NAME         adds the file SRC under the relative name NAME ("/" or "\" as
                          separator); may be repeated; SRC must not contain "="
  --main NAME             marks the payload file NAME (letter case ignored) as the main file,
                          the program started after unpacking
  --main-args ARGS        the main file's command-line arguments (needs --main)

Payload records:
  --store                 store the files as they are instead of deflating them with zlib
  --level N               zlib compression level 0-9 (default 9)
  --chunk-size BYTES      cut files larger than BYTES into several records of the same name;
                          BYTES may end in K, M or G (times 1024, 1024^2, 1024^3). Without it
                          files are still cut into pieces of 1G, as record lengths are 32-bit
  --no-dates              write 0 instead of the files' modification times

Disk files:
  --disk-size BYTES       split the payload over disk files of at most BYTES each (K, M, G
                          as above); every disk file is a complete container whose
                          next-disk flag says whether another follows. A record larger
                          than a disk gets a disk of its own (use --chunk-size to cut it).
                          Disk 1 is OUT itself, disk k is OUT.00k (OUT.002 onward).
  --separate-launcher     with --disk-size: OUT becomes a launcher without payload that
                          first copies itself to the temporary folder (span-copy flag),
                          and the disks are OUT.001 onward (OUT.001 carries the stub)

Header strings:
  --languages FILE        language texts, see "Language file" below; without it the
                          container holds no translation and the stub uses its built-in texts
  --languages-encoding E  how the language file is written: utf-8 (the default; each
                          language is converted to the code page of its Charset) or native
                          (already in the 8-bit code pages of the target systems; its bytes
                          are copied as they are)
  --update-url URL        address from which the auto-update agent fetches its files
  --info-file NAME        name of the information file on that server
  --agent-exe NAME        file name of the auto-update agent executable
  --update-token TEXT     update token, given in clear (see "Tokens" below)
  --hidden                the setup runs hidden
  --download-url URL      Internet folder of the setup file; adds the download list
  --download-file NAME    the setup file's name on the server   (needs --download-url)
  --always-download       always download, never use a copy beside the launcher
                                                                (needs --download-url)
  --download-token TEXT   download token, in clear              (needs --download-url)
  --download-size BYTES   the setup file's size, decimal        (needs --download-url)
  --download-setup FILE   the setup file the web installer downloads: the download file
                          name, size and token are taken from FILE (its base name, its size
                          and the download token of its own container) unless given above
                                                                (needs --download-url)
  --download-hash         pin the download to FILE: its SHA-256 is stored in the download
                          list, and the web installer runs only a file with that digest
                          (and takes in no more bytes than its size); without it, any
                          file with the same download token is accepted (needs
                          --download-setup)
  None of these texts may contain "|".

Tokens:
  A token is stored scrambled with a fresh random key and filler, so two builds of one
  product store different texts for the same token. The stub's descrambling takes the
  byte after the token as part of it; the builder makes that byte a NUL in every scramble,
  so every scramble of a token reads back the same (the token and one NUL) and two builds
  of one product match. An empty token is stored empty.

Web installers:
  A web installer is built with --internet-setup; its launcher downloads the real setup
  from the download URL and runs it only when both carry the same download token. Build
  the real setup first, so that it carries the token:
    ulvbuild --stub STUB.exe --out SETUP.exe --files DIR --main NAME
             --download-url URL --download-token T
  then the web installer, which takes the setup's file name, size and token from it:
    ulvbuild --stub STUB.exe --out WEBSETUP.exe --internet-setup --download-url URL
             --download-setup SETUP.exe [--confirm-download] [--always-download]
             [--install-agent --agent-exe NAME]

Publisher keys and signatures (ECDSA on P-256 with SHA-256; see "Signing publications" in
docs/publishing.md for the openssl commands that do the same):
  --new-key FILE          write a new private key to FILE (readable by its owner only; never
                          overwrites) and its public key to FILE.pub.pem
  --update-key PUB.pem    an agent (or a web installer's agent copy) trusts only INFO files
                          signed with this key (INFO + ".sig" beside it), and only update and
                          inform files whose SHA-256 the signed INFO file names. Give it twice
                          (old and new key) to rotate keys (needs --update-url)
  --download-key PUB.pem  a web installer runs only a setup signed with this key (setup +
                          ".sig" beside it, downloaded or beside the launcher), unless it is
                          pinned with --download-hash. Once or twice (needs --download-url)
  --sign-key KEY.pem      the private key that signs, with --write-info (the INFO file gets
                          OUT.sig and a [Signed] section: Kind=INFO, Product (SHA-256 of the
                          update token), Published (the UTC time of signing)) or --sign
  --expires-days N        with --write-info --sign-key: the signed INFO file expires N days
                          (1-36500) after signing ([Signed] Expires); an agent with a key
                          refuses it from then on, so a held-back publication cannot freeze
                          it. Publish again before then
  --sign FILE             write FILE.sig, the signature of FILE (a setup for a web installer)
  A key that is not a P-256 key, or a private key where a public one belongs, is refused
  with exit code 2. An agent or web installer whose address is plain "http://" and that
  carries no key gets a warning on stderr: anyone on the path can replace what it downloads.

Code pages:
  --codepage N            the Windows code page of the payload names, the main file's
                          arguments and the update and download lists (default 1252); one of
                          874, 932, 936, 949, 950, 1250-1258
  The stub reads every name and text as 8-bit text of the code page of the system it runs
  on. The builder takes file names, option values and (unless --languages-encoding native)
  the language file as UTF-8 and writes them in the target code page: the names and lists
  in --codepage, each language's texts in the code page of its Charset key:
    0, 1 -> 1252   238 -> 1250   204 -> 1251   161 -> 1253   162 -> 1254   177 -> 1255
    178 -> 1256    186 -> 1257   163 -> 1258   222 -> 874    128 -> 932    134 -> 936
    129 -> 949     136 -> 950    (no Charset, or one that is not a number: 0)
  A language whose Charset is none of these may hold ASCII text only. A character that the
  code page cannot hold exactly (no look-alike is put in its place), a text that is not
  UTF-8, a C1 control character (U+0080-U+009F), or a double-byte character whose second
  byte is "\" in a payload name or --main, or "|" in a name, list item or BtnText (the
  stub would cut the text there) is refused with exit code 1, naming the file or key and
  the code page; no output is written. Pure ASCII input is written unchanged. The agent's
  and the INFO file's names (--agent-exe, --info-file) may hold any character of the code
  page: the stub cuts names at a "\" only where it is no second byte. A setup for a
  Japanese system:
    ulvbuild --stub STUB.exe --out SETUP.exe --files DIR --codepage 932

Trailer:
  --show-temp-drive-info  flag bit 0: always tell the user which temporary drive is used
  --next-disk-follows     flag bit 1: the payload continues in the next disk file
  --span-copy-to-temp     flag bit 2: a multi-disk launcher first runs a copy of itself
                          from the temporary folder
  --show-extract-progress flag bit 3: show the activity bar while unpacking
  --agent-log-file        flag bit 4: an auto-update agent also writes a log file
  --internet-setup        the setup file is downloaded from the Internet
  --confirm-download      the user confirms the download first
  --install-agent         the launcher also leaves an auto-update agent
  --agent                 this executable is an auto-update agent

Publishing (instead of a setup; no --stub needed):
  The auto-update agent of an installed product downloads the INFO file from the update
  address its own setup carries (--update-url, --info-file) and from it learns of a new
  publication: a new setup, or an inform page shown instead. The builder writes both files;
  nothing needs to be written by hand. Texts are written in --codepage like the setup's.

  --write-info OUT        write OUT as the INFO file of a publication (Windows line ends)
  --publish FILE          the published file: the new setup or, with --inform, the inform
                          page; its base name, byte size and SHA-256 go into the INFO file
                          (SHA256OfUpdateFile, or SHA256OfInformFile with --inform): the
                          agent refuses a downloaded file with another digest. Publish the
                          final file: sign a setup before writing its INFO file
  --update-url URL        folder (HTTP address or local/network path) that holds FILE
                          (DownloadURL_UPDATE); default for a setup: the update address
                          its own container carries. Required with --inform
  --version-new N         the publication's version, 1-2147483647 (VersionNew); the agent
                          offers it only to installed versions below N
  --stamp N               publication stamp, 0-2147483647 (Stamp); a new stamp makes the
                          agent offer the publication again at once. Default: the current
                          time in seconds since 1 January 1970 UTC (modulo 2^31), so that
                          every re-publication gets a new one
  --valid-versions LIST   installed versions the publication is meant for, as "3,4,5"
                          (ValidVersions); default: every version below N
  --rollout-percent N     a staged rollout (RolloutPercent, 0-100): automatic checks offer
                          the publication to N percent of the installations only (each
                          has a fixed bucket 0-99; those below N get it); a check the user
                          asks for is offered it anyway. Start at 5, watch the reports,
                          then write the INFO file again with the same --stamp and a
                          higher N (25, then 100): the next buckets get it at their next
                          check. Default: no key, every installation
  --report-url URL        where the agents send their outcome reports (ReportURL, an
                          http:// or https:// address): one GET at the end of a check that
                          found the update and of each update step; read them back from the
                          server's access log with --rollout-report
  --probe-spread-seconds N  recommend spreading the agents' first check after start over
                          0-N seconds (ProbeSpreadSeconds, 1-86400; the setup engine copies
                          it to the .original file), so that machines started together do
                          not all ask the server in the same second
  --update-token TEXT     with --write-info: check that FILE carries this update token
                          (the agent drops a file whose token differs from its own)
  Update settings (a setup; FILE must carry an update token, see --update-token):
  --program-name NAME     the new program's name, for PROG_NAME in the agent's texts
  --running-process PATH  the product's executable, closed before installing; path macros
                          such as "<InstallDir>\Prog.exe" are resolved by the agent
  --shut-down METHOD      how the running product is ended (needs --running-process):
                          message-box ("Issue a Message Box": ask the user to close it),
                          close ("Using WM_CLOSE"), quit ("Using WM_QUIT"), terminate
                          ("Using Terminate Process") or none ("Don't Shut Down", the
                          default); the quoted texts are accepted too. Required with
                          --running-process
  --confirm-download      tell or ask the user before downloading
  --confirm-download-force  the download notice informs only, it does not ask
  --confirm-install       tell or ask the user before installing
  --confirm-install-force the installation notice informs only, it does not ask
  --background            run the new setup hidden
  --restart               start the product again when it was shut down for the update
                          (needs --running-process)
  --inform-finish         tell the user when the update has finished
  --remove-startup-shortcut  delete the agent's start-up shortcut after the update
  --remove-check-shortcut delete the "check for a new update" shortcut after the update
  --delta-from OLD        also publish a patch from the earlier setup OLD to FILE, for the
                          installations that kept OLD (repeatable, up to 8, numbered in
                          their order: DeltaFile<n>, SizeOfDeltaFile<n>, SHA256OfDeltaFile<n>,
                          SHA256OfDeltaBase<n>). Made by the stock xdelta3 (on PATH), checked
                          by decoding it again, and written beside the INFO file as
                          "FILE.<8 hex of OLD's SHA-256>-<8 of FILE's>.vcdiff"; upload it with
                          FILE
  Inform settings:
  --inform                the publication is an inform page (General/AutoInform=1); FILE
                          is the page written with --inform-page. No update settings
  --inform-width N        outer width of the page's dialog in pixels (default 360)
  --inform-height N       its outer height (default 360)
  --inform-url URL        web address opened by the dialog's button (no button without it)

  --inform-page OUT       write OUT as an inform page: "Inform|TOKEN|||BODY", TOKEN being
                          --update-token scrambled as in a container (it must equal the
                          installed setup's update token, in the same --codepage)
  --body FILE             the page's body: plain text, or RTF ("{\rtf1...")
  --body-encoding E       utf-8 (the default; converted to --codepage, a byte order mark
                          dropped) or native (already in the target code page, copied)
  --scrambled             store the page in its "Scrambled=01" form

  Values must not contain line ends, begin or end with a blank or be enclosed in quotes
  (the agent would read them otherwise). See "Publishing an update" in docs/publishing.md.

Watching a rollout (instead of a setup; no --stub needed):
  An INFO file whose [NewSetup] names "ReportURL" makes the agents send one GET to that
  address at the end of each check that found the publication and of each update step:
    REPORTURL?product=<SHA-256 of the update token>&installed=N&published=N&stamp=N
             &bucket=<0-99 or empty>&event=<offered|heldback|declined|downloadfailed|
             refused|shutdownfailed|installed|installfailed>&result=N
  --rollout-report LOG    read the web server's access log of that address (nginx's default
                          "combined" format, Apache's "combined" or "common"; gzip-compressed
                          rotated logs too); every plain argument after it is one more log.
                          Prints per published version and stamp: installations seen
                          (distinct address and bucket pairs), offered, held back, declined,
                          failed by kind, installed and the install success rate (installed
                          of those tried). Damaged lines and foreign requests are counted
                          and skipped
  --csv                   print the same as a table: a header line, one row per published
                          version and stamp (the line counts go to stderr)
  --svg FILE              also write FILE, an SVG chart: per day of the log, the share of the
                          installations seen on each installed version, and the failures

  --checksum N            store N (0-4294967295, decimal or 0x hex) as the container
                          checksum instead of the computed one (1234 is accepted by the
                          stub as it is; containers over 50 MB always store 1234)
  --header-count-byte N   store N (0-255) as the header count instead of the real one
  --no-end-of-data        leave the end-of-data field 0: the trailer then ends the file
  --trailing-bytes N      append N filler bytes after the data, as a signature would be
                          (needs the end-of-data field)

  --help, -h              show this text

Payload file names must stay inside the folder the setup unpacks to and be valid on
Windows: no absolute paths, drive letters, leading "\" or "/", "." or ".." segments,
empty segments, segments ending in "." or a blank, device names (CON, PRN, AUX, NUL,
COM0-9, LPT0-9, with or without extension), control characters or any of <>:"|?*.
Two names that differ only in letter case are refused as well.

Language file:
  An INI-like text in UTF-8, each section's texts converted to the code page of its
  Charset (see "Code pages"); with --languages-encoding native, a text already in the
  target systems' 8-bit code pages whose bytes are copied as they are. A UTF-8 byte order
  mark at the start is dropped either way. Each section is one language,
  named as the stub knows it (English, German, French, ...); each line in it is key=value.
  Blanks around keys and values are removed; a value in double quotes keeps its blanks.
  Empty lines and lines starting with ";" or "#" are ignored. Keys read by the stub:
  s0-s8, s10-s12, Error, Attention, Confirm, BtnText, Charset, FontSize, FontName.
  Example:
    [English]
    s0=My Product Setup
    BtnText=|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|
    [German]
    s0=Installation von My Product
    FontName=Tahoma
    [Russian]
    Charset=204
    s1=Распаковка файлов...

Exit codes: 0 built; 1 an input was refused or a file could not be read or written;
2 the command line is malformed (unknown option, missing or bad value).
)";
}

}  // namespace ulvbuild
