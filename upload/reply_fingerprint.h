// SPDX-License-Identifier: Apache-2.0
// A reply's fingerprint, as the record of imported replies (host/reply_record.h) keeps it.
#pragma once

#include <string_view>

#include "download/qwk_layout.h"
#include "host/reply_record.h"

// A reply's fingerprint: conference, To, subject, date, time and reference fields, and the
// body (its fill of trailing blanks left out).
Fingerprint reply_fingerprint(const QwkHeader& reply, std::string_view body);
