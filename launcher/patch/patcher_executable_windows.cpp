#include "patch/patcher.h"

namespace quenrith {

// Windows has no executable permission bit: a program is any file it can load.
void Patcher::_markExecutable(const PatchFile&, const std::filesystem::path&) { }

} // namespace quenrith
