/*
 * Turns a problem into text; a value outside the enum, such as one cast from a number, passes the
 * switch and gives "FolderProblem.unknown".
 */
#include "settings/folder_problem.h"

namespace quenrith {

std::string toString(FolderProblem problem)
{
    switch (problem) {
    case FolderProblem::notEmpty:
        return "FolderProblem.notEmpty";
    case FolderProblem::insideLauncher:
        return "FolderProblem.insideLauncher";
    case FolderProblem::notWritable:
        return "FolderProblem.notWritable";
    case FolderProblem::unsupported:
        return "FolderProblem.unsupported";
    }
    return "FolderProblem.unknown";
}

} // namespace quenrith
