// SPDX-License-Identifier: Apache-2.0
// Fuzzes the loaders of the host's and the door's own files: the first byte picks the file, the
// rest becomes its contents in the scratch BBS, and the loader (and the writers that patch the
// same file) run over it. Any result is acceptable; reading past a buffer, looping, or writing
// outside the record asked for is not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "fuzz/fuzz_door.h"
#include "host/email.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "settings/protocol_choice.h"
#include "tools/mkbbs/demo_bbs.h"

namespace {

enum Selector : uint8_t {
    USER_LST,
    SUBS_DAT,
    POST_INDEX,
    EMAIL_DAT,
    SMW_DAT,
    NEXTERN_DAT,
    CORVIDEX_CFG,
    CHAIN_TXT,
    MODEM_DAT,
    STATUS_DAT,
    SELECTOR_COUNT,
};

// One change under a transaction of its own, as the door makes each: a refused one is fine here.
template <typename Change>
void in_transaction(const DoorState& state, Change change) {
    HostTransaction tx(door_host_context(state));
    HostResult r = tx.begin();
    if (r.ok()) r = change(tx);
    if (r.ok()) (void)tx.commit();  // a failed commit is one more acceptable result
}

const char* const FILES[SELECTOR_COUNT] = {
    "DATA/USER.LST",    "DATA/SUBS.DAT", "DATA/GENERAL.SUB", "DATA/EMAIL.DAT", "DATA/SMW.DAT",
    "DATA/NEXTERN.DAT", "corvidex.cfg",  "chain.txt",        "DATA/MODEM.DAT", "DATA/STATUS.DAT",
};

void load_user_lst(DoorState& state, const std::string& bytes) {
    const int n = bytes.empty() ? 1 : static_cast<uint8_t>(bytes[0]) % 40;
    HostUser record;
    if (read_user_record(door_read_context(state), n, record).ok()) {
        state.host_user = record;
        load_user_fields(state);
        if (format_sender(state.user, n, 1234).empty()) fuzz::fail("empty sender line");
    }
    if (n >= 1)
        in_transaction(state, [&](HostTransaction& tx) {
            return flag_short_message(tx, n, USER_RECORD_SIZE);
        });
    if (n >= 1)
        in_transaction(
            state, [&](HostTransaction& tx) { return bump_mail_waiting(tx, n, USER_RECORD_SIZE); });
}

void load_subs_dat(const DoorState& state) {
    std::vector<SubBoard> subs;
    const int n = read_subs(state, subs);
    if (n < 0 || n > MAX_SUBS || static_cast<std::size_t>(n) != subs.size())
        fuzz::fail("sub count");
    for (const SubBoard& s : subs) {
        may_read_sub(state, s);
        may_scan_sub(state, s);
        is_network_sub(state, s);
        post_index_path(door_read_context(state), s);
    }
}

void load_post_index(const DoorState& state) {
    std::vector<SubBoard> subs;
    if (read_subs(state, subs) < 1) fuzz::fail("the scratch SUBS.DAT lost its first sub");
    PostIndex index;
    const int n = read_post_index(state, subs[0], index);
    if (n > POST_INDEX_MAX_POSTS || (n >= 0 && n > index.records_read - 1 && n != 0))
        fuzz::fail("more posts than records read");
    for (int k = 1; k <= n; ++k)
        is_new_post(state.user, index.records[static_cast<std::size_t>(k)], 0);
}

void load_email_dat(const DoorState& state) {
    std::vector<MailHeader> mail;
    const int n = read_mail_headers(door_read_context(state), mail);
    if (n >= 0 && static_cast<std::size_t>(n) != mail.size()) fuzz::fail("mail count");
    for (int r : personal_mail(mail, demo::CALLER_USER))
        if (r < 0 || r >= n ||
            !is_personal_mail(mail[static_cast<std::size_t>(r)], demo::CALLER_USER))
            fuzz::fail("personal mail record");
    const std::size_t slot = new_mail_slot(mail);
    if (slot > mail.size()) fuzz::fail("mail slot past the end");
    MailHeader h;
    h.set_to_user(5);
    h.set_message(MessageRef{2, 1});
    int at = -1;
    in_transaction(state, [&](HostTransaction& tx) { return add_mail_header(tx, h, at); });
    if (at >= 0 && static_cast<std::size_t>(at) != slot) fuzz::fail("mail header not at its slot");
}

void load_nextern_dat(const DoorState& state) {
    for (int p = 0; p <= 9; ++p) {
        protocol_name(state, p);
        std::string templ, name;
        transfer_template(state, p, TransferDirection::SEND, templ, name);
        transfer_template(state, p, TransferDirection::RECEIVE, templ, name);
    }
}

void load_corvidex_cfg() {
    DoorConfig config;
    read_door_config(config);
    for (int16_t limit : config.message_limits)
        if (limit < 0) fuzz::fail("negative message limit");
    for (const char* speed :
         {"KB", "300", "1200", "2400", "9600", "14400", "19200", "38400", "57600"})
        if (read_max_messages(speed) < 0) fuzz::fail("negative message limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1 || data[0] >= SELECTOR_COUNT) return 0;
    DoorState& state = fuzz::reset_scratch_state();
    const Selector which = static_cast<Selector>(data[0]);
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::put_file(FILES[which], data + 1, size - 1);
    switch (which) {
        case USER_LST:
            load_user_lst(state, bytes);
            break;
        case SUBS_DAT:
            load_subs_dat(state);
            break;
        case POST_INDEX:
            load_post_index(state);
            break;
        case EMAIL_DAT:
            load_email_dat(state);
            break;
        case SMW_DAT:
            in_transaction(state, [](HostTransaction& tx) {
                return add_short_message(tx, 3, 0,
                                         "John Doe #2 read your mail on 01/01/92 Via Corvidex/QWK",
                                         USER_RECORD_SIZE);
            });
            break;
        case NEXTERN_DAT:
            load_nextern_dat(state);
            break;
        case CORVIDEX_CFG:
            load_corvidex_cfg();
            break;
        case CHAIN_TXT: {
            int16_t user = 0, ansi = 0;
            std::string speed;
            parse_chain_text(bytes, user, ansi, speed);
            if (speed.size() > SPEED_TEXT_MAX) fuzz::fail("speed text longer than its field");
            break;
        }
        case MODEM_DAT:
            modem_port_speed(bytes);
            break;
        case STATUS_DAT: {
            HostStatus status;
            // Any input must be read and written back without a crash; a refused write is fine.
            if (read_host_status(door_read_context(state), status).ok())
                (void)write_host_status(door_host_context(state), status);
            break;
        }
        case SELECTOR_COUNT:
            break;
    }
    fuzz::restore_file(FILES[which]);
    return 0;
}
