// E-mail headers and short messages: reading EMAIL.DAT, the slot rules, adding records.
#include "host/email.h"

#include <cstring>

#include "core/door_state.h"
#include "host/host_user.h"
#include "platform/dos_fs.h"

namespace {

// Reads every whole record of an open file at once. `ok` is false when the file could not be
// read: a writer must not then take it for empty, or its new record would land on record 0.
std::string read_whole(dos::File& f, bool& ok) {
    ok = true;
    int64_t size = f.length();
    if (size == 0) return {};
    if (size < 0 || !f.seek(0)) {
        ok = false;
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    long got = f.read(bytes.data(), bytes.size());
    ok = got >= 0;
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// Opens a host file for reading and writing, creating it when missing; never truncates one that
// another writer has just made.
bool open_or_create(dos::File& f, const std::string& path) {
    return f.open(path, dos::OpenMode::read_write) || f.open_new(path) ||
           f.open(path, dos::OpenMode::read_write);
}

}  // namespace

std::string email_dat_path() { return door.host_config.data_dir() + "EMAIL.DAT"; }
std::string smw_dat_path() { return door.host_config.data_dir() + "SMW.DAT"; }

int read_mail_headers(std::vector<MailHeader>& mail) {
    mail.clear();
    dos::File f;
    if (!f.open(email_dat_path(), dos::OpenMode::read_only)) return -1;
    bool ok = true;
    const std::string bytes = read_whole(f, ok);
    if (!ok) return -1;
    const std::size_t n = bytes.size() / email_dat::RECORD_SIZE;
    mail.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(mail[i].bytes.data(), bytes.data() + i * email_dat::RECORD_SIZE, email_dat::RECORD_SIZE);
    return static_cast<int>(n);
}

bool is_personal_mail(const MailHeader& h, int user_number) {
    return user_number > 0 && h.to_sys() == 0 && h.to_user() == user_number;
}

std::vector<int> personal_mail(const std::vector<MailHeader>& mail, int user_number) {
    std::vector<int> found;
    for (std::size_t i = 0; i < mail.size(); ++i)
        if (is_personal_mail(mail[i], user_number)) found.push_back(static_cast<int>(i));
    return found;
}

void free_mail_header(MailHeader& h, uint32_t now) {
    h.set_to_sys(0);
    h.set_to_user(0);
    h.set_date(now);
    h.set_message(MessageRef{0, 0xFFFFFFFFu});
}

std::size_t new_mail_slot(const std::vector<MailHeader>& mail) {
    return new_record_slot(mail.size(), [&](std::size_t i) { return mail[i].is_free(); });
}

int add_mail_header(const MailHeader& h) {
    dos::File f;
    const std::string path = email_dat_path();
    const bool opened = door.no_write ? f.open(path, dos::OpenMode::read_only) : open_or_create(f, path);
    if (!opened && !door.no_write) return -1;

    bool ok = true;
    const std::string bytes = opened ? read_whole(f, ok) : std::string();
    if (!ok) return -1;
    const std::size_t n = bytes.size() / email_dat::RECORD_SIZE;
    const std::size_t slot = new_record_slot(n, [&](std::size_t i) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + i * email_dat::RECORD_SIZE;
        return le::get16(p, email_dat::TO_SYS) == 0 && le::get16(p, email_dat::TO_USER) == 0;
    });
    if (door.no_write) return static_cast<int>(slot);
    const int64_t offset = static_cast<int64_t>(slot) * email_dat::RECORD_SIZE;
    if (!f.seek(offset) || f.write(h.bytes.data(), h.bytes.size()) != static_cast<long>(h.bytes.size())) return -1;
    return static_cast<int>(slot);
}

void add_short_message(int to_user, int to_sys, std::string_view text) {
    // Only users of this BBS get notices; user 0 would make the notice a free record.
    if (to_sys != 0 || to_user <= 0 || to_user > 0xFFFF) return;

    if (!door.no_write) {
        dos::File f;
        bool ok = false;
        const std::string bytes = open_or_create(f, smw_dat_path()) ? read_whole(f, ok) : std::string();
        if (ok) {
            const std::size_t n = bytes.size() / smw_dat::RECORD_SIZE;
            const std::size_t slot = new_record_slot(n, [&](std::size_t i) {
                const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + i * smw_dat::RECORD_SIZE;
                return le::get16(p, smw_dat::TO_SYS) == 0 && le::get16(p, smw_dat::TO_USER) == 0;
            });
            ShortMessage m;
            m.set_text(text.substr(0, smw_dat::TEXT_LEN - 1));
            m.set_to_sys(0);
            m.set_to_user(static_cast<uint16_t>(to_user));
            if (f.seek(static_cast<int64_t>(slot) * smw_dat::RECORD_SIZE))
                f.write(m.bytes.data(), m.bytes.size());
        }
    }
    flag_short_message(to_user);
}
