#pragma once

// Attaches the program to the console of the process that started it (a
// command prompt), or, when there is none and a debugger is attached, to a
// new console; standard output and error then write there. Without either
// the program has no console. Free of Qt.
namespace quenrith::host {

// What to do about the console, decided from what the program found.
struct ConsolePlan {
    bool makeConsole = false; // no parent console but a debugger: make one
    bool reopenOutput = false; // point standard output at the console
    bool reopenError = false; // point standard error at the console

    bool operator==(const ConsolePlan&) const = default;
};

// attachedToParent: attaching to the parent's console succeeded.
// outputRedirected, errorRedirected: the stream was given a file, pipe or
// console when the program started; such a stream keeps it.
ConsolePlan planConsole(bool attachedToParent, bool debuggerPresent, bool outputRedirected, bool errorRedirected);

// Carries out the plan. A console that can't be made leaves the program
// without one.
void attachConsole();

} // namespace quenrith::host
