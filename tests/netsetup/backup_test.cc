// The backup files: their exact bytes, the strict reading rules, and the
// atomic replace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "net_fixture.h"
#include "netsetup/backup_codec.h"
#include "netsetup/backup_store.h"

namespace orvel::nettest {
namespace {

// Each test gets a fresh tempFolder, so files written by one test never reach another; save and
// load bind the backup calls to that folder.
class backupStore : public ::testing::Test {
 protected:
  template <typename Backup>
  error save(std::string_view name, const Backup& backup) {
    return saveBackup(folder.path(), name, backup);
  }
  // Whether the backup loads; `into` is left alone when it does not.
  template <typename Backup>
  bool load(std::string_view name, Backup& into) {
    // The result is tested as a bool and dereferenced only when it holds a backup, which is what
    // leaves `into` untouched on failure.
    auto loaded = loadBackup<Backup>(folder.path(), name);
    if (loaded) into = std::move(*loaded);
    return loaded.ok();
  }

  tempFolder folder;
};

// The expected bytes show names sorted by byte order ("Ethernet" before "Wi-Fi"), every field
// written even at its default, and an empty bypass list written as null rather than [].
TEST_F(backupStore, writesTheDocumentedBytes) {
  proxyBackup proxies;
  // Braces follow the backup's member order: web, secure, then bypass, each proxy as {enabled,
  // server, port}.
  proxies["Wi-Fi"] = {{true, "10.0.0.5", 80}, {}, {}};
  // 9223372036854775807 is the largest int64, so the port must survive writing with no rounding.
  proxies["Ethernet"] = {{}, {true, "h", 9223372036854775807}, {"*.local", "169.254/16"}};
  ASSERT_TRUE(save(proxyBackupFile, proxies).ok());
  EXPECT_EQ(readFile(folder.file("proxy.json")),
            "{\"Ethernet\":{\"web\":{\"enabled\":false,\"server\":\"\",\"port\":0},"
            "\"secure\":{\"enabled\":true,\"server\":\"h\",\"port\":9223372036854775807},"
            "\"bypass\":[\"*.local\",\"169.254/16\"]},"
            "\"Wi-Fi\":{\"web\":{\"enabled\":true,\"server\":\"10.0.0.5\",\"port\":80},"
            "\"secure\":{\"enabled\":false,\"server\":\"\",\"port\":0},\"bypass\":null}}");

  dnsBackup servers;
  servers["Wi-Fi"] = {"192.168.1.1", "8.8.8.8"};
  // An empty server list is written as null, as the expected dns.json below shows.
  servers["Ethernet"] = {};
  ASSERT_TRUE(save(dnsBackupFile, servers).ok());
  EXPECT_EQ(readFile(folder.file("dns.json")), "{\"Ethernet\":null,\"Wi-Fi\":[\"192.168.1.1\",\"8.8.8.8\"]}");
}

TEST_F(backupStore, namesWithAnyCharactersSurviveTheRoundTrip) {
  // Sorted by bytes, escaped by the writer's rules, and read back the same.
  proxyBackup proxies;
  // Quotes, backslashes, HTML characters, UTF-8, control characters and U+2028 each take a
  // different escape path in the writer.
  const std::string odd[] = {"Wi-Fi 2", "\"quoted\" \\ back", "a/b", "<b>&", "caf\xC3\xA9", "line\nfeed",
                             "tab\tand\x01", "sep\xE2\x80\xA8"};
  for (const auto& name : odd) proxies[name] = {{true, name, 1}, {}, {name, "x"}};
  ASSERT_TRUE(save(proxyBackupFile, proxies).ok());
  const std::string bytes = readFile(folder.file("proxy.json"));
  EXPECT_NE(bytes.find("\"\\\"quoted\\\" \\\\ back\""), std::string::npos);
  EXPECT_NE(bytes.find("\"\\u003cb\\u003e\\u0026\""), std::string::npos);
  EXPECT_NE(bytes.find("\"line\\nfeed\""), std::string::npos);
  EXPECT_NE(bytes.find("\"tab\\tand\\u0001\""), std::string::npos);
  EXPECT_NE(bytes.find("\"sep\\u2028\""), std::string::npos);
  // 'W' is 0x57 and 'a' is 0x61, so "Wi-Fi 2" is written before "a/b" even though a case-blind
  // sort would put it after.
  EXPECT_LT(bytes.find("Wi-Fi 2"), bytes.find("a/b"));  // 'W' < 'a' in byte order
  proxyBackup back;
  ASSERT_TRUE(load(proxyBackupFile, back));
  // Every escaped name and value reads back to the same bytes, so the whole map compares equal.
  EXPECT_EQ(back, proxies);
}

TEST_F(backupStore, replacesThroughATmpSiblingWithOwnerOnlyMode) {
  const mode_t old = ::umask(0);
  writeFile(folder.file("dns.json"), "old");
  // The leftover is longer than the new content; if the save wrote into it in place, its tail
  // would remain and the exact-content check below would fail.
  writeFile(folder.file("dns.json.tmp"), "stale leftover of a failed save, longer than the new content");
  ASSERT_TRUE(save(dnsBackupFile, dnsBackup{{"Wi-Fi", {"1.2.3.4"}}}).ok());
  ::umask(old);
  EXPECT_EQ(readFile(folder.file("dns.json")), "{\"Wi-Fi\":[\"1.2.3.4\"]}");
  // The save ends by renaming the tmp sibling over dns.json, so no tmp file remains.
  EXPECT_FALSE(fileExists(folder.file("dns.json.tmp")));
  struct stat st {};
  // proxy.json must not exist yet, so the mode checked next is that of a newly created file.
  ASSERT_EQ(::stat(folder.file("proxy.json").c_str(), &st), -1);
  ASSERT_TRUE(save(proxyBackupFile, proxyBackup{}).ok());
  ASSERT_EQ(::stat(folder.file("proxy.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(backupStore, aFailedSaveLeavesTheEarlierFileAlone) {
  writeFile(folder.file("proxy.json"), "{\"earlier\":null}");
  // With a directory at the tmp path the save fails before any rename can touch proxy.json.
  std::filesystem::create_directory(folder.file("proxy.json.tmp"));  // cannot be written as a file
  const error e = save(proxyBackupFile, proxyBackup{{"Wi-Fi", {}}});
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.code(), EISDIR) << e.message();
  EXPECT_EQ(readFile(folder.file("proxy.json")), "{\"earlier\":null}");

  // A folder that does not exist reports ENOENT instead of being created.
  EXPECT_EQ(saveBackup(folder.file("missing"), dnsBackupFile, dnsBackup{}).code(), ENOENT);
}

struct proxyLoadCase {
  const char* content;
  bool loads;
  proxyBackup want;
};

TEST_F(backupStore, readsProxyBackupsStrictly) {
  // The cases show the reading rules: only null or an object at the top, member names matched in
  // any case, unknown members skipped, ports taken only as integers within int64, -0 read as 0,
  // and nothing allowed after the document.
  const proxyLoadCase cases[] = {
      {"null", true, {}},
      {" \n\tnull\r\n ", true, {}},
      {"{}", true, {}},
      {"", false, {}},
      {"   ", false, {}},
      {"[]", false, {}},
      {"\"x\"", false, {}},
      {"0", false, {}},
      {"true", false, {}},
      {"{\"Wi-Fi\":null}", true, {{"Wi-Fi", {}}}},
      {"{\"Wi-Fi\":{}}", true, {{"Wi-Fi", {}}}},
      {"{\"Wi-Fi\":{\"web\":{\"enabled\":true,\"server\":\"10.0.0.5\",\"port\":80}}}", true,
       {{"Wi-Fi", {{true, "10.0.0.5", 80}, {}, {}}}}},
      {"{\"Wi-Fi\":{\"WEB\":{\"Enabled\":true,\"SERVER\":\"h\",\"pOrT\":8},\"Secure\":{\"PORT\":-3},"
       "\"ByPass\":[\"a\",\"b\"]}}",
       true, {{"Wi-Fi", {{true, "h", 8}, {false, "", -3}, {"a", "b"}}}}},
      {"{\"Wi-Fi\":{\"web\":{\"enabled\":true,\"extra\":[1,{\"x\":null}]},\"other\":5,\"bypass\":null}}", true,
       {{"Wi-Fi", {{true, "", 0}, {}, {}}}}},
      {"{\"Wi-Fi\":{\"bypass\":[]}}", true, {{"Wi-Fi", {}}}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":9223372036854775807}}}", true,
       {{"Wi-Fi", {{false, "", 9223372036854775807}, {}, {}}}}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":-9223372036854775808}}}", true,
       {{"Wi-Fi", {{false, "", INT64_MIN}, {}, {}}}}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":-0}}}", true, {{"Wi-Fi", {}}}},
      // the wrong type anywhere
      {"{\"Wi-Fi\":[]}", false, {}},
      {"{\"Wi-Fi\":true}", false, {}},
      {"{\"Wi-Fi\":{\"web\":[]}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"enabled\":\"yes\"}}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"enabled\":1}}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"server\":5}}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":\"80\"}}}", false, {}},
      {"{\"Wi-Fi\":{\"bypass\":\"*.local\"}}", false, {}},
      {"{\"Wi-Fi\":{\"bypass\":{}}}", false, {}},
      {"{\"Wi-Fi\":{\"bypass\":[\"a\",1]}}", false, {}},
      {"{\"Wi-Fi\":{\"bypass\":[null]}}", false, {}},
      {"{\"Ethernet\":{},\"Wi-Fi\":{\"secure\":{\"enabled\":null,\"port\":{}}}}", false, {}},
      // ports that are not 64-bit integers
      {"{\"Wi-Fi\":{\"web\":{\"port\":80.0}}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":8e1}}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":1E0}}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":9223372036854775808}}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":-9223372036854775809}}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":1e400}}}", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"port\":123456789012345678901234567890}}}", false, {}},
      // anything after the document, or a cut-off one
      {"{} x", false, {}},
      {"{}{}", false, {}},
      {"null null", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"enabled\":true,\"server\":\"10.0.0.5\",\"po", false, {}},
      {"{\"Wi-Fi\":{\"web\":{\"enabled\":tru", false, {}},
  };
  // The same proxy.json is rewritten for each case, so no case depends on an earlier one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    writeFile(folder.file("proxy.json"), c.content);
    proxyBackup got;
    EXPECT_EQ(load(proxyBackupFile, got), c.loads);
    if (c.loads) {
      EXPECT_EQ(got, c.want);
    } else {
      // The fixture's load moves nothing into `got` on failure, so a default-constructed map stays
      // empty.
      EXPECT_TRUE(got.empty()) << "a failed load must leave the target empty";
    }
  }
  // Once the file is removed, a load reports failure instead of treating the absence as an empty
  // backup.
  std::filesystem::remove(folder.file("proxy.json"));
  proxyBackup none;
  EXPECT_FALSE(load(proxyBackupFile, none));
}

TEST_F(backupStore, readsDnsBackupsStrictly) {
  struct c {
    const char* content;
    bool loads;
    dnsBackup want;
  } cases[] = {
      {"null", true, {}},
      {"{\"a\":null,\"b\":[],\"c\":[\"1.1.1.1\",\"::1\"]}", true, {{"a", {}}, {"b", {}}, {"c", {"1.1.1.1", "::1"}}}},
      {"{\"a\":\"1.1.1.1\"}", false, {}},
      {"{\"a\":{}}", false, {}},
      {"{\"a\":[1]}", false, {}},
      {"{\"a\":[null]}", false, {}},
      {"{\"a\":[\"x\"]}trailing", false, {}},
      {"[\"a\"]", false, {}},
      {"{\"a\":[\"1.1.1.1\"],\"a\":null}", true, {{"a", {}}}},  // a repeated name: the later one counts
  };
  // Each case overwrites dns.json before loading, as in the proxy table.
  for (const auto& t : cases) {
    SCOPED_TRACE(t.content);
    writeFile(folder.file("dns.json"), t.content);
    dnsBackup got;
    EXPECT_EQ(load(dnsBackupFile, got), t.loads);
    // On failure the target must still equal an empty map, and on success it must equal the
    // expected one.
    EXPECT_EQ(got, t.loads ? t.want : dnsBackup{});
  }
}

TEST_F(backupStore, readsNoFileItCannotOpen) {
  // A directory at the backup's path cannot be read as a file, so the load fails instead of
  // yielding an empty backup.
  std::filesystem::create_directory(folder.file("dns.json"));
  dnsBackup got;
  EXPECT_FALSE(load(dnsBackupFile, got));
}

}  // namespace
}  // namespace orvel::nettest
