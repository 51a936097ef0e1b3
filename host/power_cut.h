// SPDX-License-Identifier: Apache-2.0
// A power cut played under host/'s writes, for the crash tests: writes not yet synced are kept,
// dropped or torn at page boundaries, and files made since their directory was last synced may
// go, at a chosen moment; then the process ends at once. Set by CORVIDEX_POWER_CUT=N,SEED: the
// cut comes at the Nth write, cut or sync (0: none, only counted). CORVIDEX_POWER_CUT_LOG names
// a file that gets one letter per such event (w write, t cut, s sync, d directory sync) and, on
// a cut, "!".
#pragma once

namespace power_cut {

// The exit code of a process that the layer has cut off.
inline constexpr int CUT_EXIT = 86;

// Puts the layer under host/'s writes when CORVIDEX_POWER_CUT is set; the first change does it.
void install_from_environment();

}  // namespace power_cut
