#pragma once

#include "patch/file_stat.h"
#include "patch/manifest.h"

#include <QCoroTask>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

// Looking at the files of a release in an install folder, spread over several
// background workers at once (backgroundLanes()): checking a large install is
// bound by the processor (hashing) or by many small system calls (metadata),
// and one worker would leave the other cores idle. The manifest is shared, not
// copied, and never changed while the workers run.
namespace quenrith {

// The metadata of each of the files inside folder, in their order; nothing
// where no file is. Each worker checks the paths of its share before
// it looks at any of them, so nothing outside the folder is ever looked at:
// PatchException(unsafePath) for a path that leaves the folder, or for a
// folder on the way to a file that is a link (a link in place of the file
// itself is reported by its metadata as not a regular file);
// FileSystemError as statFile. On a failure no further share is started.
QCoro::Task<std::vector<std::optional<FileStat>>> statInstalledFiles(
    std::filesystem::path folder, std::shared_ptr<const std::vector<PatchFile>> files);

// Hashes the files of the manifest at the given positions (paths already
// checked to stay inside folder) and tells, for each position of the
// manifest, whether its file has the manifest's SHA-256 (false for positions
// not asked for). Files are read as streams, largest first, so that the
// workers finish together; small files go to a worker several at a time.
// FileSystemError when a file cannot be read; no further file is started.
QCoro::Task<std::vector<bool>> hashInstalledFiles(
    std::filesystem::path folder, std::shared_ptr<const Manifest> manifest, std::vector<std::size_t> positions);

} // namespace quenrith
