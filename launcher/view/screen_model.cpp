/*
 * Gives the enumerators of the screen model's view kinds, colour roles and keyboards their names
 * as text. Each switch lists its enumerators without a default, which lets a compiler warn when a
 * new one has no case here.
 */
#include "view/screen_model.h"

namespace quenrith::view {

QString toString(ViewKind kind)
{
    switch (kind) {
    case ViewKind::loginForm:
        return QStringLiteral("loginForm");
    case ViewKind::game:
        return QStringLiteral("game");
    case ViewKind::notYetHere:
        return QStringLiteral("notYetHere");
    case ViewKind::settings:
        return QStringLiteral("settings");
    case ViewKind::launcherTooOld:
        return QStringLiteral("launcherTooOld");
    case ViewKind::launcherUpdate:
        return QStringLiteral("launcherUpdate");
    case ViewKind::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum; it also
    // keeps the function from ending without a return.
    return QStringLiteral("unknown");
}

QString toString(ColourRole role)
{
    switch (role) {
    case ColourRole::primary:
        return QStringLiteral("primary");
    case ColourRole::secondary:
        return QStringLiteral("secondary");
    case ColourRole::faint:
        return QStringLiteral("faint");
    case ColourRole::goodNews:
        return QStringLiteral("goodNews");
    case ColourRole::error:
        return QStringLiteral("error");
    case ColourRole::accent:
        return QStringLiteral("accent");
    }
    return QStringLiteral("unknown");
}

QString toString(Keyboard keyboard)
{
    switch (keyboard) {
    case Keyboard::plain:
        return QStringLiteral("plain");
    case Keyboard::email:
        return QStringLiteral("email");
    }
    return QStringLiteral("unknown");
}

} // namespace quenrith::view
