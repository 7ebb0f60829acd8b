/*
 * Checks how init.bcm is turned into the three settings, byte for byte and without a real file.
 * Each case puts its text into a fresh MemoryEnv, runs ReadSettings on it and compares all three
 * fields, so a value that lands in the wrong field is caught too. A missing file has to surface as
 * a failure with its number.
 */
#include "run/settings.h"

#include <gtest/gtest.h>

#include "failure_code.h"
#include "support/memory_env.h"

namespace boardbook {
namespace {

using testing::FailureCodeOf;
using testing::MemoryEnv;

// Also checks in each case that ReadSettings has closed the file before it returns.
Settings ReadFrom(std::string bytes) {
  MemoryEnv env;
  env.files["init.bcm"] = std::move(bytes);
  Settings settings = ReadSettings(env);
  EXPECT_EQ(env.openFiles(), 0);
  return settings;
}

TEST(SettingsTest, ReadsTheThreeKeysInAnyCase) {
  struct Case {
    const char* name;
    std::string file;
    const char* infoPath;
    const char* boxAddress;
    const char* boxHeader;
  };
  // Just one blank separates key and value: "INFOPATH  info " gives " INFO ", with the second
  // blank and the trailing one kept. A LF does not end a line, so in the last case the whole rest
  // of the file becomes the box header.
  const Case cases[] = {
      {"empty file", "", "", "", ""},
      {"mixed-case keys, values upper-cased",
       "InfoPath c:/box/info\r\nboxaddress db0abc\r\nBoxHeader My Box\r\n",
       "C:\\BOX\\INFO", "DB0ABC", "MY BOX"},
      {"slashes stay in the other values", "BOXHEADER a/b\r\nBOXADDRESS c/d",
       "", "C/D", "A/B"},
      {"two blanks: the value begins with a blank", "INFOPATH  info \r\n",
       " INFO ", "", ""},
      {"a leading blank hides the key", " INFOPATH info\r\n", "", "", ""},
      {"a bare key empties the field",
       "BOXHEADER first\r\nBOXHEADER\r\n", "", "", ""},
      {"the later line wins", "BOXHEADER first\r\nBOXHEADER second\r\n", "",
       "", "SECOND"},
      {"= and tab do not separate",
       "INFOPATH=x\r\nINFOPATH\tx\r\nBOXHEADER=y\r\n", "", "", ""},
      {"other keys and empty lines are ignored",
       "CALLSIGN x\r\n\r\nBOXHEADER h\r\n", "", "", "H"},
      {"bytes outside a to z pass unchanged", "BOXHEADER \xe4\xf6z{\r\n", "",
       "", "\xe4\xf6Z{"},
      {"Ctrl-Z ends the reading", "BOXHEADER h\r\n\x1a" "BOXADDRESS a\r\n",
       "", "", "H"},
      {"LF-only file is one line", "BOXHEADER h\nBOXADDRESS a\n", "", "",
       "H\nBOXADDRESS A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings settings = ReadFrom(c.file);
    EXPECT_EQ(settings.infoPath, c.infoPath);
    EXPECT_EQ(settings.boxAddress, c.boxAddress);
    EXPECT_EQ(settings.boxHeader, c.boxHeader);
  }
}

TEST(SettingsTest, MissingFileIsFailure53) {
  MemoryEnv env;
  EXPECT_EQ(FailureCodeOf([&] { ReadSettings(env); }), 53);
}

}  // namespace
}  // namespace boardbook
