// SPDX-License-Identifier: Apache-2.0
// A reply's fingerprint over the fields that make it this reply.
#include "upload/reply_fingerprint.h"

Fingerprint reply_fingerprint(const QwkHeader& reply, std::string_view body) {
    FingerprintHasher h(fingerprint_layout::KIND_REPLY);
    h.add_number(reply.conference());
    h.add(reply.field(qwk::TO, qwk::TO_LEN));
    h.add(reply.field(qwk::SUBJECT, qwk::SUBJECT_LEN));
    h.add(reply.field(qwk::DATE, qwk::DATE_LEN));
    h.add(reply.field(qwk::TIME, qwk::TIME_LEN));
    h.add(reply.field(qwk::REFERENCE, qwk::REFERENCE_LEN));
    // The last block's fill is the reader's, not the caller's text.
    while (!body.empty() && (body.back() == ' ' || body.back() == '\0')) body.remove_suffix(1);
    h.add_number(body.size());
    h.add(body);
    return h.finish();
}
