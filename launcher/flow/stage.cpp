/*
 * Gives each stage a text name and tells which stages count as signed in; both functions depend on
 * their argument alone.
 */
#include "flow/stage.h"

namespace quenrith {

QString toString(Stage stage)
{
    switch (stage) {
    case Stage::resuming:
        return QStringLiteral("Stage.resuming");
    case Stage::loggedOut:
        return QStringLiteral("Stage.loggedOut");
    case Stage::checking:
        return QStringLiteral("Stage.checking");
    case Stage::downloading:
        return QStringLiteral("Stage.downloading");
    case Stage::ready:
        return QStringLiteral("Stage.ready");
    case Stage::failed:
        return QStringLiteral("Stage.failed");
    case Stage::settings:
        return QStringLiteral("Stage.settings");
    case Stage::updatingLauncher:
        return QStringLiteral("Stage.updatingLauncher");
    case Stage::launcherTooOld:
        return QStringLiteral("Stage.launcherTooOld");
    case Stage::notYetHere:
        return QStringLiteral("Stage.notYetHere");
    }
    // Reached only by a value that is no enumerator. With no default above, compilers can warn
    // when a new stage lacks a case.
    return QStringLiteral("Stage.unknown");
}

bool isSignedIn(Stage stage)
{
    // A new stage gives false until it is added here, as checking and downloading do.
    return stage == Stage::ready || stage == Stage::notYetHere || stage == Stage::settings;
}

} // namespace quenrith
