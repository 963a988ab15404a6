#pragma once

#include <string>

// Why a folder the player picked can't become the game folder, in the order
// the checks find them.
namespace quenrith {

enum class FolderProblem {
    // The folder exists and already holds something.
    notEmpty,
    // The folder is the launcher's own folder or lies in it, or lies in the
    // launcher's home folder outside the default game folder.
    insideLauncher,
    // The folder can't be made, written or restricted to the current user.
    notWritable,
    // The path breaks the path rule (isUsablePath).
    unsupported,
};

// "FolderProblem." followed by the value's name.
std::string toString(FolderProblem problem);

} // namespace quenrith
