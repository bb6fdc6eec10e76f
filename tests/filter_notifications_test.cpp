#include "host/filter_notifications.h"

#include <gtest/gtest.h>

#include <string>

#include "host/filter_settings.h"
#include "tests/test_support.h"

namespace {

class FilterNotificationsTest : public testing::Test {
 protected:
  testsupport::ScopedHostDir host;
};

TEST_F(FilterNotificationsTest, NotificationCreatesTheKeyAndKeepsOtherValues) {
  host.writeRegistry(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"Keep\"=\"me\"\n");
  EXPECT_EQ(setDwordValue(testsupport::registry(), kFilterKey, "Bayesian-Save", 1), 1);
  EXPECT_EQ(notifyReload(testsupport::registry()), 1);
  int32_t value = 0;
  EXPECT_EQ(readSettingDword(testsupport::registry(), kFilterKey, "Bayesian-Save", &value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(readSettingDword(testsupport::registry(), kFilterKey, "Bayesian-Reload", &value), 1);
  char kept[8];
  EXPECT_EQ(
      readSettingString(testsupport::registry(), "SOFTWARE\\Other", "Keep", kept, sizeof kept), 1);
  EXPECT_STREQ(kept, "me");
}

}  // namespace
