// SPDX-License-Identifier: Apache-2.0
// Reading zipinfo's listing and the rules for which members of a reply packet may come out.
#include "compat/zip_members.h"

#include <gtest/gtest.h>

namespace {

using compat::ZipMember;

TEST(ZipMembers, ListingGivesTypeAndExactName) {
    const char* listing =
        "Archive:  R.REP\n"
        "Zip file size: 866 bytes, number of entries: 6\n"
        "-rw-r--r--  3.0 unx        3 tx stor 24-Jan-01 12:00 MY_GREAT.MSG\n"
        "-rw-r--r--  3.0 unx        2 tx stor 24-Jan-01 12:00 sp  two 12:00 x\n"
        "lrwxrwxrwx  3.0 unx       11 bx stor 24-Jan-01 12:00 lnk\n"
        "drwxr-xr-x  3.0 unx        0 bx stor 24-Jan-01 12:00 d/\n"
        "-rw-a--     2.0 fat     1234 b- defN 94-Jan-01 12:00 HELLO\r\n"
        "?rw-------  2.0 unx        3 b- stor 24-Jan-01 12:00 ../up\n"
        "6 files, 20 bytes uncompressed, 20 bytes compressed:  0.0%\n";
    const std::vector<std::pair<char, std::string>> want = {
        {'-', "MY_GREAT.MSG"}, {'-', "sp  two 12:00 x"}, {'l', "lnk"},
        {'d', "d/"},           {'-', "HELLO"},           {'?', "../up"},
    };
    std::vector<std::pair<char, std::string>> got;
    for (const ZipMember& m : compat::parse_zipinfo_listing(listing))
        got.emplace_back(m.type, m.name);
    EXPECT_EQ(got, want);
}

TEST(ZipMembers, SafeMembers) {
    static const ZipMember SAFE[] = {
        {'-', "MY_GREAT.MSG"}, {'?', "reply.msg"}, {'-', "dir/sub/x.msg"},
        {'-', "a..b"},         {'-', "..x"},       {'-', "x/..."},
    };
    for (const ZipMember& m : SAFE) EXPECT_EQ(compat::member_refusal(m), nullptr) << m.name;
}

TEST(ZipMembers, RefusedMembers) {
    static const ZipMember REFUSED[] = {
        {'l', "lnk"},      {'c', "tty"},     {'p', "fifo"}, {'-', "/etc/passwd"},
        {'-', "\\x"},      {'-', "C:x.msg"}, {'-', "../x"}, {'-', "a/../../x"},
        {'-', "a\\..\\x"}, {'-', ".."},      {'-', "x/.."}, {'-', ""},
    };
    for (const ZipMember& m : REFUSED) EXPECT_NE(compat::member_refusal(m), nullptr) << m.name;
}

TEST(ZipMembers, UnzipPatternsMatchLiterally) {
    EXPECT_EQ(compat::literal_unzip_pattern("MY_GREAT.MSG"), "MY_GREAT.MSG");
    EXPECT_EQ(compat::literal_unzip_pattern("a[b]*?.x"), "a[[]b][*][?].x");
    EXPECT_EQ(compat::literal_unzip_pattern("-d"), "[-]d");
    EXPECT_EQ(compat::literal_unzip_pattern("a-b"), "a-b");
}

}  // namespace
