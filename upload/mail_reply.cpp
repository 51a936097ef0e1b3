// SPDX-License-Identifier: Apache-2.0
// Private replies: the address, local mail into the host's e-mail base, network mail outbound.
#include "upload/mail_reply.h"

#include <strings.h>

#include <cstdio>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/host_user.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/text.h"
#include "upload/net_output.h"
#include "upload/shown_text.h"

namespace {

// The digits right after position i; -1 when they do not make a 16-bit number of at most five
// digits (a longer number is not cut into some other user's or node's number).
long address_number(std::string_view f, std::size_t i) {
    const LeadingDigits n = leading_digits(f.substr(i), 0xFFFF);
    return n.count > 5 || n.over ? -1 : static_cast<long>(n.value);
}

std::string mail_target(const MailHeader& mail) {
    char line[48];
    if (mail.to_sys() != 0)
        std::snprintf(line, sizeof line, "E-MAIL TO:#%d@%d", mail.to_user(), mail.to_sys());
    else
        std::snprintf(line, sizeof line, "E-MAIL TO:#%d", mail.to_user());
    return line;
}

void show_refusal(const MailHeader& mail, const char* why) {
    send_ansi(ansi::BLUE);
    send_line(mail_target(mail));
    send_ansi(ansi::RED);
    send_line(why);
    send_ansi(ansi::RESET);
}

void show_sent(const MailHeader& mail) {
    send_ansi(ansi::BLUE);
    send_line(mail_target(mail));
    send_ansi(ansi::RED);
    send_line("TITLE:" + shown_text(mail.title()));
    send_ansi(ansi::RESET);
}

}  // namespace

void parse_address(std::string_view to_field, MailHeader& mail) {
    std::string_view f = to_field.substr(0, qwk::TO_LEN);
    mail.set_to_user(0);
    mail.set_to_sys(0);
    std::size_t hash = f.find('#');
    if (hash == std::string_view::npos) return;
    long user = address_number(f, hash + 1);
    long node = 0;
    std::size_t at = f.find('@');
    if (at != std::string_view::npos) node = address_number(f, at + 1);
    if (user < 0 || node < 0) return;
    mail.set_to_user(static_cast<uint16_t>(user));
    mail.set_to_sys(static_cast<uint16_t>(node));
}

HostResult store_local_mail(HostTransaction& tx, MailHeader& mail, const std::string& text) {
    MessageRef ref;
    ref.storage_type = text_store::STORAGE_BLOCKS;
    HostResult r = write_text(tx, EMAIL_STORE, text, ref, false);
    if (!r.ok()) return r;
    mail.set_message(ref);
    int slot = -1;
    r = add_mail_header(tx, mail, slot);
    if (!r.ok()) return r;
    // Only mail that is really there raises the receiver's count, in the same change.
    return bump_mail_waiting(tx, mail.to_user(), USER_RECORD_SIZE);
}

bool store_local_mail(const DoorState& s, MailHeader& mail, const std::string& text) {
    HostTransaction tx(door_host_context(s));
    HostResult r = tx.begin();
    if (r.ok()) r = store_local_mail(tx, mail, text);
    if (r.ok()) r = tx.commit();
    return r.ok();
}

bool decide_mail(const DoorState& s, const QwkHeader& reply, const std::string& text,
                 int user_number, const std::string& whole_title, MailReply& out) {
    MailHeader& mail = out.mail;
    if (!whole_title.empty()) {
        mail.set_title(whole_title);
    } else {
        mail.set_title(reply.printed_25(qwk::SUBJECT));
    }
    mail.set_from_user(static_cast<uint16_t>(user_number));
    mail.set_date(static_cast<uint32_t>(door_clock::wall_now()));
    MessageRef placeholder;
    placeholder.storage_type = text_store::STORAGE_BLOCKS;
    placeholder.location = static_cast<uint32_t>(text.size());
    mail.set_message(placeholder);

    parse_address(reply.field(qwk::TO, qwk::TO_LEN), mail);
    const uint16_t own = s.host_config.node_number();
    if (mail.to_sys() == own) mail.set_to_sys(0);

    out.outcome = MailReply::Outcome::refused;
    if (mail.to_user() == 0) {
        out.why = "INVALID USER";
    } else if (mail.to_sys() != 0 && own == 0) {
        out.why = "THIS BBS ISN'T IN WWIVNET -INVALID EMAIL";
    } else {
        return true;
    }
    event_log::write("reply refused: " + mail_target(mail) + ": " + out.why);
    return false;
}

namespace {

// A failure of the mail base before anything of the mail was written: that mail alone is refused.
void mail_refused(MailReply& out, const HostResult& r, bool local) {
    event_log::write("e-mail not stored: " + describe(r));
    if (local && (r.code == HOST_MISSING || r.code == HOST_NO_ACCESS) &&
        strcasecmp(r.file.c_str(), "EMAIL.DAT") == 0) {
        out.outcome = MailReply::Outcome::no_mail_dat;
        return;
    }
    out.outcome = MailReply::Outcome::refused;
    out.why = describe(r) + " - Mail Not Sent.";
}

}  // namespace

HostResult make_mail(DoorState& s, HostTransaction& tx, const std::string& text, int user_number,
                     MailReply& out) {
    if (tx.no_write()) {
        out.outcome = MailReply::Outcome::silent;
        return {};
    }
    MailHeader& mail = out.mail;
    const bool local = mail.to_sys() == 0;
    HostResult r;
    if (local) {
        // Every file of the mail opened (and locked) before the first write, in the order every
        // change of mail takes them: one that cannot be had refuses this mail alone.
        const HostContext& ctx = tx.context();
        int h = -1;
        r = tx.open(block_store_path(ctx, EMAIL_STORE), HostOpen::must_exist, h);
        if (r.ok()) r = tx.open(email_dat_path(ctx), HostOpen::create, h);
        if (r.ok()) r = tx.open(user_lst_path(ctx), HostOpen::must_exist, h);
        if (r.code == HOST_BUSY) return r;
        if (!r.ok()) {
            mail_refused(out, r, local);
            return {};
        }
        r = store_local_mail(tx, mail, text);
    } else {
        r = send_mail_to_network(s, tx, mail, text);
    }
    if (!r.ok()) return r;
    if (local && mail.to_user() == user_number) note_own_mail_bump(s);
    out.outcome = MailReply::Outcome::stored;
    return {};
}

void show_mail(const MailReply& out) {
    switch (out.outcome) {
        case MailReply::Outcome::refused:
            show_refusal(out.mail, out.why.c_str());
            return;
        case MailReply::Outcome::no_mail_dat:
            send_ansi(ansi::RED);
            send_line("Cannot Access EMAIL.DAT");
            send_line("");
            send_ansi(ansi::RESET);
            return;
        case MailReply::Outcome::stored:
            show_sent(out.mail);
            return;
        case MailReply::Outcome::silent:
            return;
    }
}

bool mail_reply(DoorState& s, const QwkHeader& reply, const std::string& text, int user_number,
                const std::string& whole_title) {
    // The host's directory fields may be relative to the start directory; the import resolves
    // them once for all its replies instead.
    MailReply out;
    if (decide_mail(s, reply, text, user_number, whole_title, out)) {
        const UserFields user_before = s.user, pending_before = s.pending_user;
        HostTransaction tx(door_host_context(s));
        HostResult r = tx.begin();
        if (r.ok()) r = make_mail(s, tx, text, user_number, out);
        if (r.ok() && out.outcome == MailReply::Outcome::stored) r = tx.commit();
        if (!r.ok()) {
            tx.rollback();
            s.user = user_before;
            s.pending_user = pending_before;
            mail_refused(out, r, out.mail.to_sys() == 0);
        }
    }
    show_mail(out);
    return out.outcome == MailReply::Outcome::stored || out.outcome == MailReply::Outcome::silent;
}
