#pragma once

// The first lesson of a session would otherwise load the media library, initialise GStreamer
// and load its plugins while the student waits for the picture. The warm-up does that on a
// thread of its own while the student looks at the shell; the player made later finds it all
// done. Main thread only.
namespace MediaWarmUp {

// The library's warm-up entry, found by name.
using WarmUpFunction = void (*)();
inline constexpr char kWarmUpSymbol[] = "quorvelMediaWarmUp";

// Starts the warm-up once per process (later calls do nothing) and returns at once. The
// application object waits for its end when it goes.
void start();
// Whether start() was called in this process.
bool hasStarted();

} // namespace MediaWarmUp
