/*
 * Reads and writes the agent's settings in two INI files: the .original file (sections
 * OriginalSetup, Directories, AutoUpdate and MsgBox) and the INFO file (sections NewSetup, General
 * and AutoInform). Every accessor reads its file again through ReadIniString, so nothing is cached
 * between calls. The one piece of process state is the Overrides object: INFO flags pass through
 * it with a slot, and SettingsCommand codes 20 to 25 set those slots. Numbers are parsed to 64
 * bits and, where 32 bits are kept, narrowed with Low32. Moments are written together with a "__"
 * companion entry.
 */
#include "autoupdate/StubGlob.h"

#include "autoupdate/InfoSignature.h"
#include "autoupdate/StubRollout.h"
#include "pack/OwnContainer.h"
#include "util/IniFile.h"
#include "util/SystemRandom.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {

constexpr char OriginalSetup[] = "OriginalSetup";
constexpr char NewSetup[] = "NewSetup";
constexpr char DefaultButtons[] = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";

std::string Text(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& def = std::string())
{
    return ReadIniString(file, section, key, def);
}
int64_t Integer(const std::string& file, const std::string& section, const std::string& key, int64_t def)
{
    // The default goes in as text, so a missing key yields IntToStr(def), which parses back to
    // def; def is also IntegerValue's fallback for text that does not parse.
    return IntegerValue(ReadIniString(file, section, key, IntToStr(def)), def);
}
int32_t Integer32(const std::string& file, const std::string& section, const std::string& key, int32_t def)
{
    // The default is already a 32-bit value, so it survives the narrowing unchanged; a stored
    // value outside 32 bits is cut to its low half.
    return Low32(Integer(file, section, key, def));
}
bool IniFlag(const std::string& file, const std::string& section, const std::string& key)
{
    // A missing key reads as "0", so an absent flag gets whatever FlagValue makes of "0".
    return FlagValue(ReadIniString(file, section, key, "0"));
}
bool InfoFlag(const std::string& key, size_t slot)
{
    // The INFO file's value is only an input: Overrides().Flag gets it together with the slot and
    // returns the value the agent acts on.
    return Overrides().Flag(slot, IniFlag(InfoFilePath(), NewSetup, key));
}

void WriteInteger(const std::string& key, int64_t value)
{
    WriteIniString(OriginalFilePath(), OriginalSetup, key, IntToStr(value));
}
void WriteStamp(const std::string& key, int64_t localSeconds)
{
    // A moment is stored twice: as the plain number under key, and as MirrorText of the same
    // seconds under "__" + key.
    WriteInteger(key, localSeconds);
    WriteIniString(OriginalFilePath(), OriginalSetup, "__" + key, MirrorText(localSeconds));
}

}  // namespace

int64_t LocalSeconds()
{
    return LocalSecondsFromDateTime(NowDateTime());
}

int64_t ProbeSecondsInterval() { return Integer(OriginalFilePath(), OriginalSetup, "ProbeSecondsInterval", 0); }
int64_t ProbeSecondsLast() { return Integer(OriginalFilePath(), OriginalSetup, "ProbeSecondsLast", 0); }
int64_t ReAskSecondsInterval() { return Integer(OriginalFilePath(), OriginalSetup, "ReAskSecondsInterval", 0); }
int64_t ReAskSecondsLast() { return Integer(OriginalFilePath(), OriginalSetup, "ReAskSecondsLast", 0); }
int32_t VersionOriginal() { return Integer32(OriginalFilePath(), OriginalSetup, "VersionOriginal", 0); }
int32_t StampOriginal() { return Integer32(OriginalFilePath(), OriginalSetup, "Stamp", 0); }
std::string OriginalProgramName() { return Text(OriginalFilePath(), OriginalSetup, "ProgramName"); }
void WriteProbeSecondsInterval(int64_t seconds) { WriteInteger("ProbeSecondsInterval", seconds); }
void WriteReAskSecondsInterval(int64_t seconds) { WriteInteger("ReAskSecondsInterval", seconds); }
void WriteProbeSecondsLast(int64_t localSeconds) { WriteStamp("ProbeSecondsLast", localSeconds); }
void WriteReAskSecondsLast(int64_t localSeconds) { WriteStamp("ReAskSecondsLast", localSeconds); }
void WriteVersionOriginal(int32_t version) { WriteInteger("VersionOriginal", version); }
void WriteStampOriginal(int32_t stamp) { WriteInteger("Stamp", stamp); }
int64_t ProbeSecondsNotBefore() { return Integer(OriginalFilePath(), OriginalSetup, "ProbeSecondsNotBefore", 0); }
void WriteProbeSecondsNotBefore(int64_t localSeconds)
{
    // A zero means no hold-off, and it is written as a bare 0 with no "__" companion.
    if (localSeconds == 0) {
        WriteInteger("ProbeSecondsNotBefore", 0);
        return;
    }
    WriteStamp("ProbeSecondsNotBefore", localSeconds);
}
std::string BrokenDownloadFile() { return Text(OriginalFilePath(), OriginalSetup, "BrokenDownloadFile"); }
int32_t BrokenDownloadStamp() { return Integer32(OriginalFilePath(), OriginalSetup, "BrokenDownloadStamp", 0); }
int64_t BrokenDownloadCount() { return Integer(OriginalFilePath(), OriginalSetup, "BrokenDownloads", 0); }
void WriteBrokenDownloadFile(const std::string& name)
{
    WriteIniString(OriginalFilePath(), OriginalSetup, "BrokenDownloadFile", name);
}
std::string BaseDigestRecord() { return Text(OriginalFilePath(), OriginalSetup, "BaseSha256"); }
void WriteBaseDigestRecord(const std::string& record)
{
    WriteIniString(OriginalFilePath(), OriginalSetup, "BaseSha256", record);
}
void WriteBrokenDownloads(int32_t stamp, int64_t count)
{
    // The count is stored together with the publication it belongs to, so BrokenDownloadsOf can
    // read a count left by another stamp as 0.
    WriteInteger("BrokenDownloadStamp", stamp);
    WriteInteger("BrokenDownloads", count);
}
std::string OriginalDirectory(const std::string& key) { return Text(OriginalFilePath(), "Directories", key); }

std::string AutoUpdateText(const std::string& key, const std::string& def)
{
    return Text(OriginalFilePath(), "AutoUpdate", key, def);
}
// Without a BtnText entry, the "|"-separated DefaultButtons list is used, with a separator at both
// ends.
std::string MsgBoxButtons() { return Text(OriginalFilePath(), "MsgBox", "BtnText", DefaultButtons); }
// A missing title falls back to the key itself, so the key's own text is shown.
std::string MsgBoxTitle(const std::string& key) { return Text(OriginalFilePath(), "MsgBox", key, key); }
int32_t MsgBoxCharSet() { return Integer32(OriginalFilePath(), "MsgBox", "CharSet", 0); }
// "Tahoma" is also the face that InformTextFace replaces with "Verdana" for the inform dialog.
std::string MsgBoxFontName() { return Text(OriginalFilePath(), "MsgBox", "FontName", "Tahoma"); }
int32_t MsgBoxFontSize() { return Integer32(OriginalFilePath(), "MsgBox", "FontSize", 8); }

std::string DownloadURL_UPDATE() { return Text(InfoFilePath(), NewSetup, "DownloadURL_UPDATE"); }
std::string NameOfUpdateFile() { return Text(InfoFilePath(), NewSetup, "NameOfUpdateFile"); }
int32_t SizeOfUpdateFile() { return Integer32(InfoFilePath(), NewSetup, "SizeOfUpdateFile", 0); }
std::string SHA256OfUpdateFile() { return Text(InfoFilePath(), NewSetup, "SHA256OfUpdateFile"); }
std::string NewSetupValue(const std::string& key) { return Text(InfoFilePath(), NewSetup, key); }
bool RequestConfirmationBeforeDownload() { return InfoFlag("RequestConfirmationBeforeDownload", SlotConfirmDownload); }
bool RequestConfirmationBeforeDownloadForce()
{
    return InfoFlag("RequestConfirmationBeforeDownloadForce", SlotConfirmDownloadForce);
}
bool RequestConfirmationBeforeInstall() { return InfoFlag("RequestConfirmationBeforeInstall", SlotConfirmInstall); }
bool RequestConfirmationBeforeInstallForce()
{
    return InfoFlag("RequestConfirmationBeforeInstallForce", SlotConfirmInstallForce);
}
bool BackgroundUpdate() { return InfoFlag("BackgroundUpdate", SlotBackgroundUpdate); }
bool RestartProcess() { return InfoFlag("RestartProcess", SlotRestartProcess); }
bool InformFinish() { return InfoFlag("InformFinish", SlotInformFinish); }
bool RemoveStartUpShortcut() { return IniFlag(InfoFilePath(), NewSetup, "RemoveStartUpShortcut"); }
bool RemoveCheckForNewUpdateShortcut() { return IniFlag(InfoFilePath(), NewSetup, "RemoveCheckForNewUpdateShortcut"); }
std::string ShutDownMethod() { return Text(InfoFilePath(), NewSetup, "ShutDownMethod"); }
std::string RunningProcess() { return Text(InfoFilePath(), NewSetup, "RunningProcess"); }
std::string InfoProgramName() { return Text(InfoFilePath(), NewSetup, "ProgramName"); }
int32_t VersionNew() { return Integer32(InfoFilePath(), NewSetup, "VersionNew", 0); }
int32_t StampNew() { return Integer32(InfoFilePath(), NewSetup, "Stamp", 0); }
std::string ValidVersions() { return Text(InfoFilePath(), NewSetup, "ValidVersions"); }

// Only a value that parses to exactly 1 turns auto-inform on; 2 or text that does not parse counts
// as off.
bool IsAutoInform() { return Integer(InfoFilePath(), "General", "AutoInform", 0) == 1; }
std::string DownloadURL_INFORM() { return Text(InfoFilePath(), "AutoInform", "DownloadURL_INFORM"); }
std::string NameOfInformFile() { return Text(InfoFilePath(), "AutoInform", "NameOfInformFile"); }
int32_t SizeOfInformFile() { return Integer32(InfoFilePath(), "AutoInform", "SizeOfInformFile", 0); }
std::string SHA256OfInformFile() { return Text(InfoFilePath(), "AutoInform", "SHA256OfInformFile"); }
// When the INFO file gives no size, the inform dialog is 360 by 360.
int32_t AutoInformW() { return Integer32(InfoFilePath(), "AutoInform", "AutoInformW", 360); }
int32_t AutoInformH() { return Integer32(InfoFilePath(), "AutoInform", "AutoInformH", 360); }

// This is a function-local static, built on its first call and then shared for the whole process
// by InfoFlag, AskBeforeEveryCheck and SettingsCommand.
SettingOverrides& Overrides()
{
    static SettingOverrides overrides;
    return overrides;
}

bool AskBeforeEveryCheck()
{
    // Only the slot value 1 asks before every check; any other byte in the slot, including its
    // initial value, does not.
    return Overrides().Slot(SlotAskBeforeCheck) == 1;
}

bool SettingsCommand(int32_t code, int32_t value, int32_t& result)
{
    // result is 0 for every code that is not answered, including the unknown codes for which false
    // is returned.
    result = 0;
    switch (code) {
    case 4: result = VersionOriginal(); return true;
    // The INFO version is answered only while LocalInfoTrusted() holds; otherwise the answer is 0.
    case 5: result = LocalInfoTrusted() ? VersionNew() : 0; return true;
    // Reads hand back only the low 32 bits, so a stored interval beyond the 32-bit range comes
    // back altered.
    case 8: result = Low32(ProbeSecondsInterval()); return true;
    case 9: result = Low32(ReAskSecondsInterval()); return true;
    case 10: result = Low32(ProbeSecondsLast()); return true;
    case 11: result = Low32(ReAskSecondsLast()); return true;
    case 12: WriteProbeSecondsInterval(value); return true;
    case 13: WriteReAskSecondsInterval(value); return true;
    // Codes 14 and 15 go through WriteStamp, so the "__" companion is written along with the plain
    // number.
    case 14: WriteProbeSecondsLast(value); return true;
    case 15: WriteReAskSecondsLast(value); return true;
    default:
        if (code >= 20 && code <= 25) {
            // Codes 20 to 25 map to slots 0 to 5, and only the low byte of value is kept. For
            // example, code 22 with value 0x1FF puts 0xFF into slot 2.
            Overrides().SetSlot(static_cast<size_t>(code - 20), static_cast<uint8_t>(value & 0xFF));
            return true;
        }
        return false;
    }
}

int32_t RolloutPercent() { return RolloutPercentValue(Text(InfoFilePath(), NewSetup, "RolloutPercent")); }

int32_t RolloutBucket()
{
    int32_t bucket = 0;
    // A bucket that is already stored and accepted is used as it is, so the installation keeps the
    // same bucket from one check to the next.
    if (StoredRolloutBucket(Text(OriginalFilePath(), OriginalSetup, "RolloutBucket"), bucket))
        return bucket;
    uint64_t random = 0;
    if (!SystemRandom64(random))
        return 99;
    bucket = RolloutBucketFromRandom(random);
    // A fresh draw is persisted straight away, which makes this a write to the .original file as
    // well as a read.
    WriteInteger("RolloutBucket", bucket);
    return bucket;
}

// Unlike RolloutBucket, this never draws or writes: it returns -1 when no valid bucket is stored.
int32_t StoredBucket()
{
    int32_t bucket = 0;
    return StoredRolloutBucket(Text(OriginalFilePath(), OriginalSetup, "RolloutBucket"), bucket) ? bucket : -1;
}

std::string ReportURL() { return Trim(Text(InfoFilePath(), NewSetup, "ReportURL")); }

// A missing key reads as "1"; only text that is "0" after trimming turns outcome reports off.
bool ReportOutcomeAllowed() { return Trim(Text(OriginalFilePath(), OriginalSetup, "ReportOutcome", "1")) != "0"; }

int64_t ProbeSpreadSeconds() { return ProbeSpreadValue(Text(OriginalFilePath(), OriginalSetup, "ProbeSpreadSeconds")); }

std::string InfoPublishedLatest() { return Text(OriginalFilePath(), OriginalSetup, "InfoPublishedLatest"); }
void WriteInfoPublishedLatest(const std::string& published)
{
    WriteIniString(OriginalFilePath(), OriginalSetup, "InfoPublishedLatest", published);
}
