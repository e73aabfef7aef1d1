// checkConfig end to end: a document as the application sends it, and either
// the exact reason or the exact bytes the core would be fed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.h"
#include "guard/policy.h"

namespace orvel {
namespace {

// One row of a parameterised table: the row is the test's parameter, and its name also becomes the
// instance name through caseName.
struct policyCase {
  // As an instance name this must hold only letters, digits and underscores, and be unique within
  // its table, as gtest requires of parameter names.
  const char* name;
  std::string_view config;
  // Accepted rows compare the whole encoded output byte for byte, so key order, number spelling
  // and string escapes all count.
  std::string_view want;  // the reason, or for accepted documents the core's input
};

// gtest finds this by argument-dependent lookup and prints only the name in failure messages,
// instead of dumping the struct's bytes.
void PrintTo(const policyCase& c, std::ostream* os) { *os << c.name; }

// Gives instances names such as table/acceptedConfig.coreReceivesRewrittenDocument/logString.
std::string caseName(const testing::TestParamInfo<policyCase>& info) { return info.param.name; }

// Returns the reason, or (when accepted) the encoded rewritten document.
std::string run(std::string_view config, bool* accepted) {
  // The text goes through the same decoder the application's documents pass, so the rewrite is
  // judged on a real decoded tree.
  result<jsonValue> doc = decodeJsonObject(config);
  // A decode failure leaves *accepted untouched and returns a reason with this prefix, which no
  // expected string has, so a malformed row fails loudly instead of passing as a refusal.
  if (!doc.ok()) return "test document does not decode: " + doc.err().message();
  // doc is moved into checkConfig and not read again.
  result<vettedConfig> vetted = checkConfig(std::move(doc.value()));
  *accepted = vetted.ok();
  // Both outcomes come back as one string, so each test compares them with a single equality; only
  // *accepted tells them apart.
  return *accepted ? encodeJson(vetted->document()) : vetted.err().message();
}

// ---- accepted: the exact bytes that go to the core -------------------------

class acceptedConfig : public testing::TestWithParam<policyCase> {};

// Needs both acceptance and the exact bytes; a refusal is streamed so the failure shows the reason
// the policy gave.
TEST_P(acceptedConfig, coreReceivesRewrittenDocument) {
  // Starts false so that a decode failure, which never sets it, reads as not accepted.
  bool accepted = false;
  std::string got = run(GetParam().config, &accepted);
  EXPECT_TRUE(accepted) << "refused: " << got;
  // Compared even after a refusal, where got holds the reason, so both expectations report.
  EXPECT_EQ(got, GetParam().want);
}

constexpr std::string_view typicalIn =
    R"({"remarks":"home","api":{"tag":"api","listen":"127.0.0.1:10085","services":["StatsService","LoggerService"]},)"
    R"("inbounds":[{"tag":"socks-in","protocol":"socks","listen":"127.0.0.1","port":10808,"settings":{"udp":true}},)"
    R"({"protocol":"tun","settings":{"name":"utun7","mtu":1500},"listen":"0.0.0.0"}],)"
    R"("outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"example.com","port":443,"users":[{"id":"u","level":0}]}]}},)"
    R"({"protocol":"freedom","tag":"direct"},{"protocol":"blackhole","tag":"block"}],)"
    R"("policy":{"levels":{"0":{"handshake":4,"connIdle":1.50,"uplinkOnly":1e3,"downlinkOnly":-0.0}}},)"
    R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[{"domain":["ext:geosite.dat:cn","geosite:private"],"outboundTag":"direct"},)"
    R"({"ip":["Ext-geoip.dat:cn"],"outboundTag":"block"}]},)"
    R"("log":{"loglevel":"debug","access":"/tmp/a.log"}})";
// The same document after the rewrite: keys sorted at every level (api gives listen, services,
// tag), array order kept, numbers exactly as written, and the log's access member gone while its
// loglevel stays.
constexpr std::string_view typicalOut =
    R"({"api":{"listen":"127.0.0.1:10085","services":["StatsService","LoggerService"],"tag":"api"},)"
    R"("inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks","settings":{"udp":true},"tag":"socks-in"},)"
    R"({"listen":"0.0.0.0","protocol":"tun","settings":{"mtu":1500,"name":"utun7"}}],)"
    R"("log":{"loglevel":"debug"},)"
    R"("outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"example.com","port":443,"users":[{"id":"u","level":0}]}]}},)"
    R"({"protocol":"freedom","tag":"direct"},{"protocol":"blackhole","tag":"block"}],)"
    R"("policy":{"levels":{"0":{"connIdle":1.50,"downlinkOnly":-0.0,"handshake":4,"uplinkOnly":1e3}}},)"
    R"("remarks":"home",)"
    R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[{"domain":["ext:geosite.dat:cn","geosite:private"],"outboundTag":"direct"},)"
    R"({"ip":["Ext-geoip.dat:cn"],"outboundTag":"block"}]}})";

// What any document without a usable log level comes out as: a log section holding only loglevel
// warning, added even to an empty or null document.
constexpr std::string_view warningOnly = R"({"log":{"loglevel":"warning"}})";

const policyCase acceptedCases[] = {
    {"typicalDocumentSortedNumbersVerbatim", typicalIn, typicalOut},
    {"emptyDocumentGetsWarning", "{}", warningOnly},
    {"nullDocumentGetsWarning", "null", warningOnly},
    // A log section of the wrong shape falls back to "warning" instead of failing.
    {"logString", R"({"log":"debug"})", warningOnly},
    {"logArray", R"({"log":["info"]})", warningOnly},
    {"logNull", R"({"log":null})", warningOnly},
    {"logWithoutLevel", R"({"log":{"dnsLog":true}})", warningOnly},
    {"logNumericLevel", R"({"log":{"loglevel":3}})", warningOnly},
    // The log's file members are dropped before the walk, so their keys and
    // paths never show up in a reason.
    {"logFilesDropped",
     R"({"log":{"access":"/var/log/a","error":"/etc/passwd","loglevel":"info","dnsLog":true}})",
     R"({"log":{"loglevel":"info"}})"},
    {"logLaterDuplicateWins", R"({"log":{"loglevel":"none"},"log":{"loglevel":"error"}})",
     R"({"log":{"loglevel":"error"}})"},
    {"stringsEscapedForCore", R"({"remarks":"a<b&c\n\u2028"})",
     R"({"log":{"loglevel":"warning"},"remarks":"a\u003cb\u0026c\n\u2028"})"},
    // A rule's own members of another kind are only walked.
    {"apiServicesNotArray",
     R"({"api":{"listen":"127.0.0.1:1025","services":"HandlerService"}})",
     R"({"api":{"listen":"127.0.0.1:1025","services":"HandlerService"},"log":{"loglevel":"warning"}})"},
    // Keys of an object sitting under the empty key are not tested, whether
    // it is a member "" or an element of an array keyed "".
    {"forbiddenKeyUnderEmptyKey", R"({"routing":{"":{"file":"x","access":"y"}}})",
     R"({"log":{"loglevel":"warning"},"routing":{"":{"access":"y","file":"x"}}})"},
    {"forbiddenKeyInArrayUnderEmptyKey", R"({"routing":{"":[{"file":1},[{"keyFile":2}]]}})",
     R"({"log":{"loglevel":"warning"},"routing":{"":[{"file":1},[{"keyFile":2}]]}})"},
    // Address rules apply to the four address keys only, and to strings only.
    {"pathUnderUnlistedKey", R"({"routing":{"remarks":"/etc/passwd","tag":"@x"}})",
     R"({"log":{"loglevel":"warning"},"routing":{"remarks":"/etc/passwd","tag":"@x"}})"},
    {"numericDest", R"({"routing":{"dest":8080,"target":null}})",
     R"({"log":{"loglevel":"warning"},"routing":{"dest":8080,"target":null}})"},
    {"emptyAddress", R"({"dns":{"servers":[{"address":""}]}})",
     R"({"dns":{"servers":[{"address":""}]},"log":{"loglevel":"warning"}})"},
    {"networkAddresses",
     R"({"dns":{"servers":[{"address":"8.8.8.8","port":53},{"address":"[::1]:53"},{"address":"https://1.1.1.1/dns-query"}]}})",
     R"({"dns":{"servers":[{"address":"8.8.8.8","port":53},{"address":"[::1]:53"},{"address":"https://1.1.1.1/dns-query"}]},"log":{"loglevel":"warning"}})"},
    // Geo references: plain names pass, so do texts that only look alike.
    {"geoPrefixAlone", R"({"routing":{"domain":["ext:","EXT-"]}})",
     R"({"log":{"loglevel":"warning"},"routing":{"domain":["ext:","EXT-"]}})"},
    {"extraIsNotGeo", R"({"routing":{"domain":["extra/../x","ext/../x","ex:/x","ext_/x"]}})",
     R"({"log":{"loglevel":"warning"},"routing":{"domain":["extra/../x","ext/../x","ex:/x","ext_/x"]}})"},
    {"geoDotsApart", R"({"routing":{"ip":["ext:a.b.c:x.y"]}})",
     R"({"log":{"loglevel":"warning"},"routing":{"ip":["ext:a.b.c:x.y"]}})"},
    // The listen of a tun inbound is not the inbound rule's business.
    {"secondSpellingsThatPass",
     R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","LISTEN":"127.0.0.1","port":1080},)"
     R"({"protocol":"tun","settings":{"name":"utun1"},"Settings":{"name":"utun1"}}]})",
     R"({"inbounds":[{"LISTEN":"127.0.0.1","listen":"127.0.0.1","port":1080,"protocol":"socks"},)"
     R"({"Settings":{"name":"utun1"},"protocol":"tun","settings":{"name":"utun1"}}],"log":{"loglevel":"warning"}})"},
    {"tunAnyListen", R"({"inbounds":[{"protocol":"tun","listen":"0.0.0.0","settings":{"name":"utun000"}}]})",
     R"({"inbounds":[{"listen":"0.0.0.0","protocol":"tun","settings":{"name":"utun000"}}],"log":{"loglevel":"warning"}})"},
};

// Each row becomes its own test, so one failing case does not hide the others.
INSTANTIATE_TEST_SUITE_P(table, acceptedConfig, testing::ValuesIn(acceptedCases), caseName);

// ---- refused: the exact reason ----------------------------------------------

class refusedConfig : public testing::TestWithParam<policyCase> {};

// A refusal must produce exactly this reason; any other first failure the policy meets would name
// a different fault.
TEST_P(refusedConfig, reason) {
  bool accepted = false;
  // The reason is compared first, so a row whose document fails to decode fails here on the prefix
  // even though accepted stays false.
  EXPECT_EQ(run(GetParam().config, &accepted), GetParam().want);
  EXPECT_FALSE(accepted);
}

// The order of checks these rows pin down is: sections, log level, api, inbounds (each inbound's
// own rules, then the tun count), outbounds, and finally the walk over every key and string. Each
// "Beats" row holds two faults and expects the earlier check to be named. A missing or non-string
// value is reported as empty, hence the double spaces. Expected strings with byte escapes are
// split into two literals because a \x escape swallows every following hex digit, and the next
// letter "e" is one.
const policyCase refusedCases[] = {
    // Sections come first: they beat every later rule.
    {"unknownSection", R"({"transport":{}})", "unexpected section transport"},
    {"sectionCaseSensitive", R"({"Routing":{}})", "unexpected section Routing"},
    {"emptySectionKey", R"({"":{}})", "unexpected section "},
    {"sectionBeatsLogLevel", R"({"log":{"loglevel":"loud"},"reverse":{}})", "unexpected section reverse"},
    {"sectionBeatsWalk", R"({"routing":{"x":{"file":"a"}},"transport":1})", "unexpected section transport"},

    {"levelCapitalised", R"({"log":{"loglevel":"Warning"}})", "bad log level"},
    {"levelEmpty", R"({"log":{"loglevel":""}})", "bad log level"},
    {"levelUnknown", R"({"log":{"loglevel":"trace"}})", "bad log level"},
    {"levelBeatsApi", R"({"log":{"loglevel":"WARNING"},"api":{}})", "bad log level"},

    {"apiUnknownKey", R"({"api":{"tag":"api","listen":"127.0.0.1:8080","port":1}})", "api.port is not allowed"},
    {"apiKeyBeatsListen", R"({"api":{"listen":"0.0.0.0:1","Tag":"x"}})", "api.Tag is not allowed"},
    {"apiTagOnly", R"({"api":{"tag":"api"}})", "api must listen on 127.0.0.1"},
    {"apiListenNumber", R"({"api":{"listen":10085}})", "api must listen on 127.0.0.1"},
    {"apiListenAnyAddress", R"({"api":{"listen":"0.0.0.0:10085"}})", "api must listen on 127.0.0.1"},
    {"apiServiceNonString", R"({"api":{"listen":"127.0.0.1:10085","services":["StatsService",7]}})",
     "api service  is not allowed"},
    {"apiServiceUnknown", R"({"api":{"listen":"127.0.0.1:10085","services":["HandlerService"]}})",
     "api service HandlerService is not allowed"},
    {"apiServiceCase", R"({"api":{"listen":"127.0.0.1:10085","services":["statsService"]}})",
     "api service statsService is not allowed"},
    {"apiBeatsInbounds", R"({"api":{},"inbounds":[null]})", "api must listen on 127.0.0.1"},

    {"inboundNull", R"({"inbounds":[null]})", "bad inbound"},
    {"inboundString", R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":1080},"socks"]})",
     "bad inbound"},
    {"inboundProtocolUnknown", R"({"inbounds":[{"protocol":"vless","listen":"127.0.0.1"}]})",
     "inbound protocol vless is not allowed"},
    {"inboundProtocolMissing", R"({"inbounds":[{"listen":"127.0.0.1"}]})", "inbound protocol  is not allowed"},
    {"inboundProtocolCase", R"({"inbounds":[{"protocol":"SOCKS","listen":"127.0.0.1"}]})",
     "inbound protocol SOCKS is not allowed"},
    {"inboundListenAny", R"({"inbounds":[{"protocol":"socks","listen":"0.0.0.0"}]})",
     "inbound must listen on 127.0.0.1"},
    {"inboundListenWithPort", R"({"inbounds":[{"protocol":"http","listen":"127.0.0.1:8080"}]})",
     "inbound must listen on 127.0.0.1"},
    {"inboundListenBlank", R"({"inbounds":[{"protocol":"mixed","listen":"127.0.0.1 "}]})",
     "inbound must listen on 127.0.0.1"},
    {"inboundListenMissing", R"({"inbounds":[{"protocol":"socks"}]})", "inbound must listen on 127.0.0.1"},
    {"tunWithoutSettings", R"({"inbounds":[{"protocol":"tun"}]})", "bad tun name"},
    {"tunSettingsNotObject", R"({"inbounds":[{"protocol":"tun","settings":"utun1"}]})", "bad tun name"},
    {"tunNameNumber", R"({"inbounds":[{"protocol":"tun","settings":{"name":1}}]})", "bad tun name"},
    {"twoTuns",
     R"({"inbounds":[{"protocol":"tun","settings":{"name":"utun1"}},{"protocol":"tun","settings":{"name":"utun2"}}]})",
     "only one tun inbound"},
    // The tun count is judged only after every inbound passed its own rules.
    {"twoTunsThenUnknownProtocol",
     R"({"inbounds":[{"protocol":"tun","settings":{"name":"utun1"}},{"protocol":"tun","settings":{"name":"utun2"}},)"
     R"({"protocol":"dokodemo-door"}]})",
     "inbound protocol dokodemo-door is not allowed"},
    {"twoTunsThenBadListen",
     R"({"inbounds":[{"protocol":"tun","settings":{"name":"utun1"}},{"protocol":"tun","settings":{"name":"utun2"}},)"
     R"({"protocol":"socks","listen":"::1"}]})",
     "inbound must listen on 127.0.0.1"},
    {"inboundsBeatOutbounds", R"({"inbounds":[1],"outbounds":[1]})", "bad inbound"},

    {"outboundNotObject", R"({"outbounds":[{"protocol":"freedom"},[]]})", "bad outbound"},
    {"outboundProtocolMissing", R"({"outbounds":[{"tag":"x"}]})", "outbound protocol  is not allowed"},
    {"outboundProtocolEmpty", R"({"outbounds":[{"protocol":""}]})", "outbound protocol  is not allowed"},
    {"outboundProtocolUnknown", R"({"outbounds":[{"protocol":"wireguard"}]})",
     "outbound protocol wireguard is not allowed"},
    {"outboundsBeatWalk",
     R"({"outbounds":[{"protocol":"x","streamSettings":{"tlsSettings":{"certificates":[{"certificateFile":"/k"}]}}}]})",
     "outbound protocol x is not allowed"},
    // An outbound's own rule beats what the walk finds anywhere: in an
    // earlier section, in an earlier outbound, in a later section.
    {"laterOutboundBeatsWalkInEarlierSection",
     R"({"dns":{"servers":[{"address":"/run/s"}]},"outbounds":[{"protocol":"vless"},{"protocol":"x"}]})",
     "outbound protocol x is not allowed"},
    {"laterOutboundBeatsWalkInEarlierOutbound",
     R"({"outbounds":[{"protocol":"vless","file":"/k"},{"protocol":"vless"},"x"]})", "bad outbound"},
    {"walkAfterGoodOutbounds",
     R"({"outbounds":[{"protocol":"vless"}],"routing":{"rules":[{"domain":["ext:../geo.dat:cn"]}]}})",
     "external geo files must be plain names"},
    {"walkInOutboundsBeforeLaterSection",
     R"({"outbounds":[{"protocol":"vless","file":"/k"}],"routing":{"rules":[{"domain":["ext:../geo.dat:cn"]}]}})",
     "file is not allowed"},

    // Forbidden keys anywhere below the top level, in objects inside arrays too.
    {"certificateFileInArray",
     R"({"outbounds":[{"protocol":"trojan","streamSettings":{"tlsSettings":{"certificates":[{"certificateFile":"/k"}]}}}]})",
     "certificateFile is not allowed"},
    {"keyFile", R"({"routing":{"x":{"keyFile":1}}})", "keyFile is not allowed"},
    {"masterKeyLog", R"({"outbounds":[{"protocol":"vless","streamSettings":{"tlsSettings":{"masterKeyLog":"k"}}}]})",
     "masterKeyLog is not allowed"},
    {"accessOutsideLog", R"({"dns":{"access":"x"}})", "access is not allowed"},
    {"errorOutsideLog", R"({"stats":{"error":null}})", "error is not allowed"},
    {"file", R"({"routing":{"file":true}})", "file is not allowed"},
    {"configFile", R"({"observatory":{"configFile":"x"}})", "configFile is not allowed"},
    {"sessionTicketKey", R"({"inbounds":[{"protocol":"tun","settings":{"name":"utun1","sessionTicketKey":[]}}]})",
     "sessionTicketKey is not allowed"},
    // Only the object directly under "" is exempt; anything with a key below it is not.
    {"forbiddenKeyBelowEmptyKey", R"({"routing":{"":{"rules":{"file":"a"}}}})", "file is not allowed"},
    {"forbiddenKeyInsideExemptForbiddenKey", R"({"routing":{"":{"file":{"file":"a"}}}})", "file is not allowed"},

    // The core reads member names without regard to case (the Kelvin sign
    // counting as k and the long s as s), so other spellings of a forbidden
    // or address key are caught too, and reported as written.
    {"forbiddenKeyOtherCase", R"({"outbounds":[{"protocol":"vless","streamSettings":{"tlsSettings":{"MasterKeyLog":"/etc/x"}}}]})",
     "MasterKeyLog is not allowed"},
    {"forbiddenKeyUpperCase", R"({"dns":{"ACCESS":"x"}})", "ACCESS is not allowed"},
    {"forbiddenKeyKelvinSign", R"({"routing":{"x":{"masterKeyLog":"/etc/x"}}})",
     "master\xE2\x84\xAA" "eyLog is not allowed"},
    {"forbiddenKeyLongS", R"({"routing":{"x":{"ſessionTicketKey":"k"}}})",
     "\xC5\xBF" "essionTicketKey is not allowed"},
    {"addressKeyOtherCase", R"({"dns":{"servers":[{"Address":"/var/run/dns.sock"}]}})",
     "Address must be a network address"},
    {"addressKeyLongS",
     R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":1080,"fallbacks":[{"deſt":"@x"}]}]})",
     "de\xC5\xBF" "t must be a network address"},
    // A second spelling of listen or settings would be read after the plain
    // one (it sorts after it) and override it in the core.
    {"inboundListenSecondSpelling", R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","liſten":"0.0.0.0"}]})",
     "inbound must listen on 127.0.0.1"},
    {"inboundListenOtherCaseOnly", R"({"inbounds":[{"protocol":"socks","Listen":"127.0.0.1"}]})",
     "inbound must listen on 127.0.0.1"},
    {"tunSettingsSecondSpelling",
     R"({"inbounds":[{"protocol":"tun","settings":{"name":"utun1"},"ſettings":{"name":"en0"}}]})", "bad tun name"},

    {"addressAbsolutePath", R"({"outbounds":[{"protocol":"freedom","settings":{"address":"/var/run/x.sock"}}]})",
     "address must be a network address"},
    {"addressAbstractSocket", R"({"dns":{"servers":[{"address":"@core"}]}})", "address must be a network address"},
    {"addressBackslash", R"({"dns":{"address":"\\\\server\\share"}})", "address must be a network address"},
    {"addressDriveAnywhere", R"({"dns":{"address":"host:\\x"}})", "address must be a network address"},
    {"listenStringArray", R"({"dns":{"listen":["127.0.0.1","/tmp/s"]}})", "listen must be a network address"},
    {"tunListenPath", R"({"inbounds":[{"protocol":"tun","listen":"/tmp/s","settings":{"name":"utun1"}}]})",
     "listen must be a network address"},
    {"destAbstract",
     R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":1080,"fallbacks":[{"dest":"@sock"}]}]})",
     "dest must be a network address"},
    {"targetPath", R"({"routing":{"target":"/x"}})", "target must be a network address"},
    {"addressTestBeforeGeoTest", R"({"dns":{"address":"ext:\\x"}})", "address must be a network address"},

    {"geoDotDot", R"({"routing":{"rules":[{"domain":["ext:../geosite.dat:cn"]}]}})",
     "external geo files must be plain names"},
    {"geoDirectoryUpperDash", R"({"routing":{"rules":[{"ip":["EXT-dir/geoip.dat:cn"]}]}})",
     "external geo files must be plain names"},
    {"geoBackslashMixedCase", R"({"routing":{"x":"eXt:a\\b"}})", "external geo files must be plain names"},
    {"geoDotDotInsideName", R"({"routing":{"x":"Ext:a..b:cn"}})", "external geo files must be plain names"},
    {"geoUnderAddressKey", R"({"dns":{"servers":[{"address":"ext:x/y"}]}})", "external geo files must be plain names"},
    {"geoInTopLevelString", R"({"remarks":"ext:a/b"})", "external geo files must be plain names"},
};

// Same naming scheme as the accepted table; the names only need to be unique within each table.
INSTANTIATE_TEST_SUITE_P(table, refusedConfig, testing::ValuesIn(refusedCases), caseName);

// ---- the tun interface name --------------------------------------------------

struct tunCase {
  // Held as a string_view so embedded newlines and multibyte sequences pass through unchanged.
  std::string_view name;
  // Whether checkConfig should accept a single tun inbound with this name.
  bool ok;
};

// The document is built as a tree, not as JSON text, so raw control bytes and non-ASCII bytes
// reach checkConfig as they are, with no escaping in the way.
TEST(tunName, onlyUtunWithOneToThreeDigits) {
  // Accepted are "utun" plus one to three ASCII digits, leading zeros included (utun000). Refused
  // are four digits, any capital, surrounding or inner blanks and newlines, a prefix other than
  // utun, and non-ASCII digits.
  const tunCase cases[] = {
      {"utun0", true},      {"utun7", true},       {"utun000", true},  {"utun999", true},
      {"utun", false},      {"utun1234", false},   {"UTUN1", false},   {"Utun1", false},
      {"utun1\n", false},   {"\nutun1", false},    {"utun 1", false},  {"utun-1", false},
      {"utun1a", false},    {"xutun1", false},     {"", false},        {"tun1", false},
      {"utun\xd9\xa1", false},  // ARABIC-INDIC DIGIT ONE is not an ASCII digit
  };
  // EXPECT, not ASSERT, so every name is checked and each wrong one reported with its bytes.
  for (const tunCase& c : cases) {
    jsonValue name = jsonValue::makeString(c.name);
    jsonValue settings = jsonValue::makeObject();
    // Builds {"inbounds":[{"protocol":"tun","settings":{"name":...}}]}. A tun inbound needs no
    // listen, so the name is the only thing that can be refused.
    settings.object().set("name", std::move(name));
    jsonValue inbound = jsonValue::makeObject();
    inbound.object().set("protocol", jsonValue::makeString("tun"));
    inbound.object().set("settings", std::move(settings));
    jsonValue inbounds = jsonValue::makeArray();
    inbounds.array().push_back(std::move(inbound));
    jsonValue doc = jsonValue::makeObject();
    doc.object().set("inbounds", std::move(inbounds));
    // The error message of an accepted result is empty, which lets one equality cover both
    // outcomes. PrintToString shows control bytes in escaped form in the failure text.
    EXPECT_EQ(checkConfig(std::move(doc)).err().message(), c.ok ? "" : "bad tun name")
        << "name " << testing::PrintToString(std::string(c.name));
  }
}

// Top-level keys are visited in an unspecified order.
TEST(sections, eitherOfTwoUnknownSectionsMayBeNamed) {
  // Only the reason is checked here, so the starting value of accepted does not matter.
  bool accepted = true;
  // Two unknown top-level sections, neither allowed. Which one is met first, and so named, depends
  // on the unspecified visiting order.
  std::string reason = run(R"({"zeta":1,"alpha":2})", &accepted);
  // Either name passes, so the test holds whatever order the object's members are stored in.
  EXPECT_TRUE(reason == "unexpected section zeta" || reason == "unexpected section alpha") << reason;
}

}  // namespace
}  // namespace orvel
