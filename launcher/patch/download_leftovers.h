#pragma once

#include "patch/manifest.h"

#include <filesystem>
#include <vector>

// What downloads leave in an install folder when they end before their file
// is in place: the partial file of a download ("<file>.part") kept with the
// record of its blob ("<file>.part.blob") for a later attempt to go on from;
// a partial file without a record where a write was cut short; and the new
// install index of a write that was cut. They are the launcher's, not the
// game's: an update that ends well, a repair, and a folder the player
// leaves keep none of them.
namespace quenrith {

// Removes them from folder and every folder below it (a link to a folder is
// not entered; a link in a partial file's place is removed as a link): each
// record of a blob (64 hexadecimal digits) with its partial file, the
// partial file of each of released, and the index's new file. Never removed:
// a file of released itself; the partial file of a file of pending (still
// to fetch) whose kept bytes a download will go on from
// (PartialFile::keptOf), with its record; and a partial file without a
// record beside a file released does not name, which may be the game's own.
// Names are compared under Windows rules (release_names.h).
//
// Blocking, for a worker. What cannot be looked at or removed is left,
// quietly, for the next time: it never fails an update.
void removeDownloadLeftovers(const std::filesystem::path& folder, const std::vector<PatchFile>& released,
    const std::vector<PatchFile>& pending) noexcept;

} // namespace quenrith
