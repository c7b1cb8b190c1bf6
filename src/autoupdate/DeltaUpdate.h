#pragma once
// The update's delta road: where the INFO file publishes patches and the agent kept a base (the
// setup of its last successful update, "<agent>.base"), the patch for that base is downloaded,
// the new setup rebuilt from the two beside the agent and checked (the published
// "SHA256OfUpdateFile", then the update token) before it takes the update file's name. Any
// failure on the road is logged with its reason and undone, and the full setup is downloaded as
// without patches: a patch is only ever a faster way to the same bytes.
#include <string>

class HeldFile;

// Tries the road. True when the new setup lies beside the agent under the update file's name,
// checked, and held in `setup` (as DownloadFileAU holds a downloaded one); false when the full
// setup is to be downloaded.
bool RebuildUpdateFromPatch(HeldFile& setup);

// After an update installed: the setup it ran (held in `setup`) becomes the agent's base, and the
// publication's patch downloads that are left go.
void KeepUpdateAsBase(const HeldFile& setup);
