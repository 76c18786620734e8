#pragma once

#include <chrono>

namespace tavrin::test {

// Lets real work (a process starting, a TLS handshake, a loopback server
// answering) run for about `pause` before a test moves its manual clock one
// more step. Where all of that is several times slower, as for the Windows
// programs under Wine on a busy machine, the whole number in TAVRIN_TEST_PACE
// (1 when unset) multiplies the pause, so a virtual time limit is never
// reached before the real work it bounds had its share of real time.
void letRealWorkRun(std::chrono::milliseconds pause);

} // namespace tavrin::test
