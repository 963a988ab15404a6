#pragma once

// Attaches the program to the console of the process that started it (a
// command prompt), or, when there is none and a debugger is attached, to a
// new console; standard output and error then write there. Without either
// the program has no console. Free of Qt.
namespace quenrith::host {

void attachConsole();

} // namespace quenrith::host
