// The built module as a host first meets it: its exported symbols, its entry point's answers to
// the host, and the identity in the record it returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "flanger/parameters.h"
#include "host/module_library.h"
#include "tests/support/case_names.h"
#include "tests/support/effects.h"
#include "tests/support/host_callback.h"

namespace tftest {
namespace {

using tfhost::HostError;
using tfhost::HostOptions;

TEST(ModuleIdentity, RecordDescribesAStereoEffectWithSixteenProgramsAndEightParameters) {
  auto effect = newEffect();
  const AEffect* record = effect->record();
  EXPECT_EQ(flangerModule().entryName(), "VSTPluginMain");
  EXPECT_EQ(record->magic, fourCharCode('V', 's', 't', 'P'));
  EXPECT_EQ(record->numInputs, 2);
  EXPECT_EQ(record->numOutputs, 2);
  EXPECT_EQ(record->numPrograms, 16);
  EXPECT_EQ(record->numParams, 8);
  EXPECT_EQ(record->uniqueID, 0x50683632);  // 'Ph62'
  EXPECT_EQ(record->flags, 24);             // can mono, can replace
  EXPECT_EQ(record->version, 1);
  EXPECT_EQ(record->initialDelay, 0);
  EXPECT_NE(record->process, nullptr);
  EXPECT_NE(record->processReplacing, nullptr);
  EXPECT_EQ(effect->program(), 0);
}

TEST(ModuleIdentity, InstancesAreIndependent) {
  auto first = newEffect();
  auto second = newEffect();
  EXPECT_NE(first->record(), second->record());
  first->setParameter(kSend, 0.3f);
  first->setProgram(4);
  EXPECT_EQ(second->getParameter(kSend), 1.0f);
  EXPECT_EQ(second->program(), 0);
}

// ---------------------------------------------------------------------------------------------
// Exported symbols

TEST(ModuleExports, NmListsExactlyMainAndVSTPluginMainAtOneAddress) {
#if defined(_WIN32)
  GTEST_SKIP() << "nm -D reads ELF modules; a DLL's exports are checked elsewhere";
#else
  const std::string nm = TF_NM;
  if (nm.empty()) GTEST_SKIP() << "nm was not found when the tests were configured";
  const std::string command = "'" + nm + "' -D --defined-only '" + TF_MODULE_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::string listing;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
    listing += chunk;
  ASSERT_EQ(pclose(pipe), 0) << command << "\n" << listing;

  // Lines read "<address> <type> <name>".
  std::map<std::string, std::string> addressOf;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) addressOf[name] = address;
  }
  std::vector<std::string> names;
  for (const auto& entry : addressOf)
    names.push_back(entry.first);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("main", "VSTPluginMain")) << listing;
  EXPECT_EQ(addressOf["main"], addressOf["VSTPluginMain"]) << listing;
#endif
}

TEST(ModuleExports, BothNamesResolveToTheSameFunction) {
  const auto library = tfhost::ModuleLibrary::open(TF_MODULE_PATH);
  void* main = library->symbol("main");
  void* pluginMain = library->symbol("VSTPluginMain");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main, pluginMain);
}

// ---------------------------------------------------------------------------------------------
// The entry point and the host's answer to audioMasterVersion

// A bare host callback for calling the entry points directly: answers audioMasterVersion with
// gVersion and keeps what it was asked.
struct RawCall {
  AEffect* record;
  int32_t opcode;
};
std::vector<RawCall> gCalls;
VstIntPtr gVersion = kHostVersion;

VstIntPtr TF_CALLCONV rawHost(AEffect* record, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  gCalls.push_back({record, opcode});
  return opcode == audioMasterVersion ? gVersion : 0;
}

struct EntryRow {
  const char* name;
  bool withHost;      // false: the entry point is called with a null callback
  VstIntPtr version;  // the host's answer to audioMasterVersion
  bool creates;
};
void PrintTo(const EntryRow& row, std::ostream* out) { *out << row.name; }

class EntryPoint : public ::testing::TestWithParam<EntryRow> {};

// Under both names, the entry point asks the host its version first, with no record yet, and
// creates the effect for any answer but 0; a host that answers 0, or no callback at all, gets a
// null record, after no other call. The host layer reports that null as EntryReturnedNull.
TEST_P(EntryPoint, CreatesAnEffectUnlessTheHostIsMissingOrAnswersVersionZero) {
  const EntryRow& row = GetParam();
  const auto library = tfhost::ModuleLibrary::open(TF_MODULE_PATH);
  for (const char* name : {"main", "VSTPluginMain"}) {
    SCOPED_TRACE(name);
    const auto entry = reinterpret_cast<PluginEntryProc>(library->symbol(name));
    ASSERT_NE(entry, nullptr);
    gCalls.clear();
    gVersion = row.version;
    AEffect* record = entry(row.withHost ? &rawHost : nullptr);
    gVersion = kHostVersion;
    if (row.withHost) {
      ASSERT_FALSE(gCalls.empty());
      EXPECT_EQ(gCalls[0].record, nullptr);
      EXPECT_EQ(gCalls[0].opcode, audioMasterVersion);
    }
    if (!row.creates) {
      EXPECT_EQ(record, nullptr);
      if (row.withHost) {
        EXPECT_EQ(gCalls.size(), 1u) << "nothing was created that could call back";
      }
      continue;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->magic, fourCharCode('V', 's', 't', 'P'));
    EXPECT_EQ(record->uniqueID, 0x50683632);
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
  }

  if (!row.withHost) return;  // the host layer always hands over its callback
  HostOptions options;
  options.version = row.version;
  try {
    EXPECT_NE(flangerModule().instantiate(options)->record(), nullptr);
    EXPECT_TRUE(row.creates) << "an effect was created for a host answering version 0";
  } catch (const HostError& error) {
    EXPECT_FALSE(row.creates) << error.what();
    EXPECT_EQ(error.kind(), HostError::Kind::EntryReturnedNull) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(, EntryPoint,
                         ::testing::Values(EntryRow{"NoCallback", false, 0, false},
                                           EntryRow{"VersionZero", true, 0, false},
                                           EntryRow{"VersionOne", true, 1, true},
                                           EntryRow{"VersionTwo", true, 2, true},
                                           EntryRow{"Version1000", true, 1000, true},
                                           EntryRow{"Version2400", true, kHostVersion, true},
                                           EntryRow{"VersionMinusOne", true, -1, true}),
                         RowName());

}  // namespace
}  // namespace tftest
