// User-defined server ports: the list model, its registry section, the
// seeding of ServerPortSet and PortToName.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/CommonData.h"
#include "engine/Ports.h"
#include "platform/Registry.h"

namespace {

// Exercises user-defined server ports through three shared places: the global ServerPortList, the
// global ServerPortSet and the registry section kServerPortsKey. An item is text of the form port,
// tab, name; in the section the items are values named 0, 1, 2 and so on. Tests put items into the
// list or the section, call the load, save, seed or lookup function, and compare the other places
// with what they should now hold. Because this state outlives a test, the fixture wipes all three
// places before and after each one.
class ServerPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRegistry reg;
    reg.DeleteKey(kServerPortsKey);
    ServerPortList.Clear();
    ServerPortSet.reset();
  }
  // Leaves neither a ports section nor list items behind for tests that share the same registry
  // and globals.
  void TearDown() override { SetUp(); }

  // gtest allows ASSERT_* only in functions returning void. A failure leaves just this helper, so
  // the calling test still runs on.
  static void WriteSection(const std::map<std::string, std::string>& values) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kServerPortsKey, true));
    for (const auto& [name, value] : values) ASSERT_TRUE(reg.WriteString(name, value));
  }

  // Reads upwards from "0" and ends at the first missing name, so a value behind a gap is not
  // returned. A test that cares about leftovers has to count the value names as well.
  static std::vector<std::string> ReadSection() {
    TRegistry reg;
    std::vector<std::string> values;
    if (!reg.OpenKeyReadOnly(kServerPortsKey)) return values;
    for (int n = 0;; ++n) {
      auto value = reg.ReadString(std::to_string(n));
      if (!value) break;
      values.push_back(*value);
    }
    return values;
  }

  // Add returns the index at which the item landed, or -1 when it refuses the text, hence the
  // check for 0 or more.
  static void SetList(const std::vector<std::string>& items) {
    ServerPortList.Clear();
    for (const std::string& item : items) ASSERT_GE(ServerPortList.Add(item), 0) << item;
  }
};

TEST_F(ServerPortsTest, LoadStopsAtFirstMissingOrEmptyValueAndSkipsMalformedItems) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> values;
    std::vector<std::string> items;  // the list afterwards, in list order
    std::vector<int> ports;          // bits set in ServerPortSet
  };
  // In the first row "3" is not reached because "2" is missing. Items come back in text order, not
  // numeric order: "1024" sorts before "443" and "443" before "80", since '1' < '4' < '8'. The
  // last row has four items but three ports, because the duplicate sets the same bit twice.
  const std::vector<Case> cases = {
      {"gap after 1", {{"0", "8080\tAlt Web"}, {"1", "5000\tApp"}, {"3", "6000\tLost"}},
       {"5000\tApp", "8080\tAlt Web"}, {5000, 8080}},
      {"empty value", {{"0", "7000\tA"}, {"1", ""}, {"2", "7001\tB"}}, {"7000\tA"}, {7000}},
      {"nothing at 0", {{"1", "7000\tA"}}, {}, {}},
      {"malformed items are skipped, not an end",
       {{"0", "abc\tX"}, {"1", "-1\tY"}, {"2", "99999\tZ"}, {"3", "80 no tab"}, {"4", "65536\tW"},
        {"5", "\tNo port"}, {"6", "65535\tTop"}, {"7", "0\tZero"}},
       {"0\tZero", "65535\tTop"}, {0, 65535}},
      {"sorted by text, duplicates kept",
       {{"0", "80\tWeb"}, {"1", "1024\tHigh"}, {"2", "80\tWeb"}, {"3", "443\t"}},
       {"1024\tHigh", "443\t", "80\tWeb", "80\tWeb"}, {80, 443, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs an empty section: WriteSection deletes nothing, so values of the previous row
    // could otherwise fill a gap.
    SetUp();
    WriteSection(c.values);
    ServerPortSet.set(3000);  // a learned port: loading only adds bits
    EXPECT_EQ(LoadServerPorts(), static_cast<int>(c.items.size()));
    EXPECT_EQ(ServerPortList.Items(), c.items);
    std::vector<int> expected = c.ports;
    expected.push_back(3000);
    // The count together with the single tests proves that the set holds exactly these ports. This
    // needs expected to be free of repeats, so a row must not list 3000 or name a port twice.
    EXPECT_EQ(ServerPortSet.count(), expected.size());
    for (int port : expected) EXPECT_TRUE(ServerPortSet.test(static_cast<size_t>(port))) << port;
  }
}

TEST_F(ServerPortsTest, LoadTreatsValueOfAnotherTypeAsMissing) {
  WriteSection({{"0", "7000\tA"}, {"2", "7002\tC"}});
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kServerPortsKey, false));
    // Value "1" exists but as an integer, so the run of strings ends after "0" and the valid
    // string at "2" is not loaded.
    ASSERT_TRUE(reg.WriteInteger("1", 7001));
  }
  EXPECT_EQ(LoadServerPorts(), 1);
  EXPECT_EQ(ServerPortList.Items(), std::vector<std::string>{"7000\tA"});
}

TEST_F(ServerPortsTest, LoadReplacesTheListAndAMissingSectionEmptiesIt) {
  SetList({"9000\tOld"});
  EXPECT_EQ(LoadServerPorts(), 0);
  EXPECT_EQ(ServerPortList.Count(), 0);
  // Starts as true so that the check fails if PortToName leaves the flag untouched.
  bool known = true;
  std::string name;
  PortToName(9000, known, name);
  EXPECT_FALSE(known);
}

TEST_F(ServerPortsTest, PortToNameTriesUserItemsThenBuiltInTable) {
  SetList({"80\tWeb", "8443\tAdmin", "1433\tBeta", "1433\talpha 2", "1433\talpha", "20\t"});
  struct Case {
    uint16_t port;
    bool known;
    const char* name;
  };
  // For 1433 three user items compete. Ignoring case, "alpha" comes before "alpha 2", which
  // extends it, and before "Beta"; a plain byte comparison would pick "Beta", because 'B' is below
  // 'a'.
  const Case cases[] = {
      {80, true, "Web"},           // user item overrides "HTTP"
      {8443, true, "Admin"},
      {1433, true, "alpha"},       // first in text order, case ignored
      {20, true, ""},              // an empty user name still overrides
      {21, true, "FTP Control"},
      {68, true, "Bootp"},
      {127, true, "Sun RPC"},
      {2638, true, "Sybase"},
      {1575, true, "Oracle"},
      {3264, true, "CC:mail"},
      {3301, true, "SAP"},
      {8080, false, "Port 8080"},
      {0, false, "Port 0"},
      {65535, false, "Port 65535"},
      {3302, false, "Port 3302"},
  };
  for (const Case& c : cases) {
    // Both outputs start with wrong values, so a call that fails to write one of them is caught.
    bool known = !c.known;
    std::string name = "stale";
    PortToName(c.port, known, name);
    EXPECT_EQ(known, c.known) << c.port;
    EXPECT_EQ(name, c.name) << c.port;
  }
}

TEST_F(ServerPortsTest, EditsTakeEffectForPortToNameAtOnce) {
  bool known;
  std::string name;
  ASSERT_EQ(ServerPortList.Add("80\tWeb"), 0);
  PortToName(80, known, name);
  EXPECT_EQ(name, "Web");

  // A second item for the port sorts first and wins; renaming it re-sorts.
  ServerPortList.Add("80\tProxy");
  PortToName(80, known, name);
  EXPECT_EQ(name, "Proxy");
  // Replace returns the item's new index: "80\tProxy" at 0 becomes "80\tZeta", which sorts behind
  // "80\tWeb" and so moves to 1.
  EXPECT_EQ(ServerPortList.Replace(0, "80\tZeta"), 1);
  EXPECT_EQ(ServerPortList.Items(), (std::vector<std::string>{"80\tWeb", "80\tZeta"}));
  PortToName(80, known, name);
  EXPECT_EQ(name, "Web");

  EXPECT_TRUE(ServerPortList.Delete(0));
  // Index 0 again, because the remaining item moved up after the first delete.
  EXPECT_TRUE(ServerPortList.Delete(0));
  PortToName(80, known, name);
  EXPECT_TRUE(known);
  EXPECT_EQ(name, "HTTP");
}

TEST_F(ServerPortsTest, ListRefusesMalformedItemsAndBadIndexes) {
  SetList({"80\tWeb"});
  // The port must be plain digits with no sign or leading space, at most 65535, and followed by a
  // tab. Leading zeros pass while the number has five digits: "00081" is accepted further down,
  // "000080" is not.
  for (const char* bad : {"abc\tX", "-1\tY", "99999\tZ", "65536\tZ", "8080", "", "\tName", " 80\tX",
                          "+80\tX", "000080\tX"}) {
    EXPECT_EQ(ServerPortList.Add(bad), -1) << bad;
    EXPECT_EQ(ServerPortList.Replace(0, bad), -1) << bad;
  }
  EXPECT_EQ(ServerPortList.Replace(1, "81\tX"), -1);
  EXPECT_EQ(ServerPortList.Replace(-1, "81\tX"), -1);
  EXPECT_FALSE(ServerPortList.Delete(1));
  EXPECT_FALSE(ServerPortList.Delete(-1));
  EXPECT_EQ(ServerPortList.Item(5), "");
  EXPECT_EQ(ServerPortList.Items(), std::vector<std::string>{"80\tWeb"});
  // The name is everything after the first tab.
  EXPECT_EQ(ServerPortList.Add("00081\tA\tB"), 0);
  bool known;
  std::string name;
  // The lookup goes by the number, so the item written as "00081" answers for port 81.
  PortToName(81, known, name);
  EXPECT_EQ(name, "A\tB");
}

TEST_F(ServerPortsTest, SaveRewritesTheSectionInListOrder) {
  // The old section is longer than the new list and has a stray "9". A save that merely overwrote
  // "0" to "3" would leave that value behind.
  WriteSection({{"0", "1\tA"}, {"1", "2\tB"}, {"2", "3\tC"}, {"3", "4\tD"}, {"9", "5\tE"}});
  SetList({"80\tWeb", "1024\tHigh", "443\tTLS", "80\tWeb"});
  int saves = 0;
  SetRegistrySaveHook([&](const std::string&) {
    ++saves;
    return true;
  });
  ASSERT_TRUE(SaveServerPorts());
  SetRegistrySaveHook({});
  // One save for the whole section, not one per value.
  EXPECT_EQ(saves, 1);
  const std::vector<std::string> expected = {"1024\tHigh", "443\tTLS", "80\tWeb", "80\tWeb"};
  EXPECT_EQ(ReadSection(), expected);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kServerPortsKey));
  // ReadSection stops after "3" and would miss a surviving "9"; the number of value names shows
  // it.
  EXPECT_EQ(reg.GetValueNames().size(), expected.size());

  // What was saved loads back unchanged.
  ServerPortList.Clear();
  EXPECT_EQ(LoadServerPorts(), 4);
  EXPECT_EQ(ServerPortList.Items(), expected);
}

TEST_F(ServerPortsTest, FailedSaveIsReportedAndKeepsTheSavedSection) {
  WriteSection({{"0", "1\tA"}, {"1", "2\tB"}});
  SetList({"80\tWeb"});
  SetRegistrySaveHook([](const std::string&) { return false; });
  EXPECT_FALSE(SaveServerPorts());
  SetRegistrySaveHook({});
  // The old values must still be readable, so a failed save may not leave the section erased or
  // half written.
  EXPECT_EQ(ReadSection(), (std::vector<std::string>{"1\tA", "2\tB"}));
}

TEST_F(ServerPortsTest, SaveOfEmptyListErasesTheSection) {
  WriteSection({{"0", "1\tA"}, {"1", "2\tB"}});
  ASSERT_TRUE(SaveServerPorts());
  TRegistry reg;
  // The key itself must be gone, not just its values.
  EXPECT_FALSE(reg.KeyExists(kServerPortsKey));
  EXPECT_EQ(LoadServerPorts(), 0);
}

TEST_F(ServerPortsTest, SeedingGivesExactlyTheListPorts) {
  // Four items but three different ports, including both ends of the range, 0 and 65535.
  SetList({"8080\tAlt", "0\tZero", "65535\tTop", "8080\tAgain"});
  ServerPortSet.set(5000);  // learned in the previous trace
  // Unlike LoadServerPorts, which adds bits to the set, seeding also drops ports that are not in
  // the list, here 5000.
  SeedServerPortSet();
  EXPECT_EQ(ServerPortSet.count(), 3u);
  EXPECT_TRUE(ServerPortSet.test(0));
  EXPECT_TRUE(ServerPortSet.test(8080));
  EXPECT_TRUE(ServerPortSet.test(65535));
  EXPECT_FALSE(ServerPortSet.test(5000));
}

}  // namespace
