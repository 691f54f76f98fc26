/*
 * Checks that pageWithRuntime fills the __DORVANE_METHODS__ placeholder with a quoted array of
 * method names and inserts the runtime script right after the opening head tag, matched without
 * regard to case, or at the very start when the page has no head.
 */
#include "shell/page.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(PageWithRuntime, RuntimeRunsBeforeThePagesScripts) {
  const std::string runtime = "const m = __DORVANE_METHODS__;";
  struct Case {
    const char* page;
    const char* expected;
  } cases[] = {
      {"<html><HEAD lang=x><script>page()</script></head></html>",
       "<html><HEAD lang=x><script>\nconst m = [\"A\",\"B\"];</script>\n<script>page()</script>"
       "</head></html>"},
      {"<p>no head</p>", "<script>\nconst m = [\"A\",\"B\"];</script>\n<p>no head</p>"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(pageWithRuntime(tc.page, runtime, {"A", "B"}), tc.expected);
  }
}

}  // namespace
}  // namespace dorvane
