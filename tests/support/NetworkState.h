#pragma once

#include "services/NetworkMonitor.h"

// Gives the program's network monitor the test's network state in place of the machine's, for
// the rest of the run: no later report of the machine changes it. Every test whose outcome
// depends on the network state sets it so, as the machine may have no network at all (build
// sandboxes run the tests with loopback only).
inline void holdNetworkState(bool connected) {
    NetworkMonitor::shared().replacePlatformReports(connected);
}
