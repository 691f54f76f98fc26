// The chooser's file filter, the same rule in both implementations.
#include <gtest/gtest.h>

#include "platform/folder_list.h"

namespace dorvane::platform {
namespace {

TEST(MatchesPatterns, GlobsSeparatedBySemicolonsWithoutLetterCase) {
  EXPECT_TRUE(matchesPatterns("cfg.yaml", "*.yaml;*.yml"));
  EXPECT_TRUE(matchesPatterns("CFG.YML", "*.yaml; *.yml"));
  EXPECT_FALSE(matchesPatterns("cfg.yaml.bak", "*.yaml;*.yml"));
  EXPECT_FALSE(matchesPatterns("cfg.yaml", ""));
  EXPECT_FALSE(matchesPatterns("cfg.yaml", ";;"));
}

}  // namespace
}  // namespace dorvane::platform
