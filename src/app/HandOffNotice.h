#pragma once

// A second start that the running program took but does not answer (it is frozen, busy or
// closing): instead of ending without a word, the start tells the student in a small window
// of its own while it waits, and never opens the program's window on the same task list.
namespace HandOffNotice {

// Called by main() when SingleInstance::handOff() said unanswered, before any application
// object exists. Returns the exit code: 0 once the running program answers (its window comes
// forward and the notice goes), 1 when the student closes the notice. When the running program
// ends without answering, this process starts again from the beginning (the same program and
// arguments), and so runs on its own once nobody listens.
int run(int& argc, char** argv);

} // namespace HandOffNotice
