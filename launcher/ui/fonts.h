#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

// The launcher's two font families, Barlow and Barlow Condensed, in the
// weights the screen uses. They ship inside the program (":/fonts").
namespace quenrith {

// The font files, by name, that loadLauncherFonts needs.
QStringList launcherFontFiles();

// Registers every launcher font file of `folder` with the application's font
// database. Throws FileSystemError naming the first file that is missing or
// is not a font: the screen must never fall back to another face unnoticed.
// Safe on any thread (the font database locks itself).
void registerLauncherFonts(const QString& folder = QStringLiteral(":/fonts"));

// Makes the theme's body face, Barlow at 16, the application's default font,
// so text that names no family (the controls' own) never needs a system font
// looked up. GUI thread only.
void useLauncherDefaultFont();

// registerLauncherFonts and useLauncherDefaultFont, in that order.
void loadLauncherFonts(const QString& folder = QStringLiteral(":/fonts"));

// The faces of the theme's type roles (family, weight, pixel size), as
// Theme.qml gives them; letter spacing and capitals don't change a face.
QList<QFont> launcherTypeFaces();

// Makes the text engines of launcherTypeFaces() on the calling thread, where
// the scene's text layout then finds them (Qt keeps text engines per thread,
// and making one asks fontconfig for the face's settings). The program calls
// it on the GUI thread while the QML engine's loader thread reads the
// screen's types, time the GUI thread would spend waiting. Needs the fonts
// registered.
void prepareLauncherTypeFaces();

} // namespace quenrith
