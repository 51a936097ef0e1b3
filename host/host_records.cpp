// SPDX-License-Identifier: Apache-2.0
// The caller's last-read pointers across the two pointer arrays of the USER.LST record.
#include "host/host_records.h"

uint32_t qscan_pointer(const UserFields& u, int sub_index) {
    if (sub_index < 0 || sub_index >= MAX_SUBS) return 0;
#if CORVIDEX_EDITION == 64
    if (sub_index >= 32) return u.qscan_ptr_hi[static_cast<std::size_t>(sub_index - 32)];
#endif
    return u.qscan_ptr[static_cast<std::size_t>(sub_index)];
}

void set_qscan_pointer(UserFields& u, int sub_index, uint32_t value) {
    if (sub_index < 0 || sub_index >= MAX_SUBS) return;
#if CORVIDEX_EDITION == 64
    if (sub_index >= 32) {
        u.qscan_ptr_hi[static_cast<std::size_t>(sub_index - 32)] = value;
        return;
    }
#endif
    u.qscan_ptr[static_cast<std::size_t>(sub_index)] = value;
}
