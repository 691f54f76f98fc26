/*
 * Tests `Bridge`, which binds member functions of a target object by name. It decodes a JSON array
 * body into typed arguments and sorts each call into an outcome kind: a result, a method's own
 * error, an unknown name or a bad request. `Target` covers each return shape: a value, `Status`,
 * `Result`, void and a thrown exception. The fixture binds all six methods before each test.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dorvane {
namespace {

struct Target {
  std::string echo(const std::string& s) { return s; }
  int64_t sum(std::vector<int64_t> v) {
    int64_t t = 0;
    for (auto x : v) t += x;
    return t;
  }
  Status fails(bool fail) {
    if (fail) return Err("it failed");
    return {};
  }
  Result<std::string> maybe(int32_t n) {
    if (n < 0) return Err("negative");
    return std::to_string(n);
  }
  void touch() { ++touched; }
  std::string boom() { throw std::runtime_error("kaput"); }
  int touched = 0;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Binding takes `target` by reference; the fixture keeps `target` alive as long as `bridge`.
    bridge.bind("Echo", target, &Target::echo);
    bridge.bind("Sum", target, &Target::sum);
    bridge.bind("Fails", target, &Target::fails);
    bridge.bind("Maybe", target, &Target::maybe);
    bridge.bind("Touch", target, &Target::touch);
    bridge.bind("Boom", target, &Target::boom);
  }
  Target target;
  Bridge bridge;
};

// A successful `Status` or a void method yields JSON null, and an empty body counts as no
// arguments. An exception becomes a MethodError that names the method. Argument and list-item
// numbers in errors count from 1.
TEST_F(BridgeTest, Outcomes) {
  using K = CallOutcome::Kind;
  struct Case {
    const char* method;
    const char* body;
    K kind;
    const char* resultOrError;
  } cases[] = {
      {"Echo", R"(["hi"])", K::Ok, R"("hi")"},
      {"Sum", "[[1,2,3]]", K::Ok, "6"},
      {"Sum", "[null]", K::Ok, "0"},  // an empty list may arrive as null
      {"Fails", "[false]", K::Ok, "null"},
      {"Fails", "[true]", K::MethodError, "it failed"},
      {"Maybe", "[7]", K::Ok, R"("7")"},
      {"Maybe", "[-1]", K::MethodError, "negative"},
      {"Touch", "[]", K::Ok, "null"},
      {"Touch", "", K::Ok, "null"},
      {"Boom", "[]", K::MethodError, "internal error in Boom: kaput"},
      {"Nope", "[]", K::UnknownMethod, "unknown method Nope"},
      {"Echo", "[1]", K::BadRequest, "argument 1 of Echo: expected a text"},
      {"Echo", "[]", K::BadRequest, "Echo takes 1 argument(s), got 0"},
      {"Echo", R"(["a","b"])", K::BadRequest, "Echo takes 1 argument(s), got 2"},
      {"Sum", R"([[1,"2"]])", K::BadRequest, "argument 1 of Sum: item 2: expected an integer"},
      {"Maybe", "[1.5]", K::BadRequest, "argument 1 of Maybe: expected an integer"},
      {"Maybe", "[4294967296]", K::BadRequest, "argument 1 of Maybe: integer out of range"},
      {"Fails", "[1]", K::BadRequest, "argument 1 of Fails: expected true or false"},
      {"Echo", R"({"a":1})", K::BadRequest, "the body must be a JSON array of arguments"},
  };
  // Ok cases compare the dumped JSON result; all others compare the error text.
  for (const auto& tc : cases) {
    const CallOutcome out = bridge.call(tc.method, tc.body);
    EXPECT_EQ(out.kind, tc.kind) << tc.method << " " << tc.body << ": " << out.error;
    if (tc.kind == K::Ok) {
      EXPECT_EQ(out.result.dump(), tc.resultOrError) << tc.method << " " << tc.body;
    } else {
      EXPECT_EQ(out.error, tc.resultOrError) << tc.method << " " << tc.body;
    }
  }
  // Touch ran twice, once for "[]" and once for the empty body.
  EXPECT_EQ(target.touched, 2);
  // Text that is not JSON at all is a bad request, with the parser's message after the prefix.
  auto bad = bridge.call("Echo", "not json");
  EXPECT_EQ(bad.kind, K::BadRequest);
  EXPECT_TRUE(bad.error.starts_with("invalid JSON: ")) << bad.error;
}

// The names come back sorted, not in binding order.
TEST_F(BridgeTest, MethodNamesListEveryBinding) {
  EXPECT_EQ(bridge.methodNames(),
            (std::vector<std::string>{"Boom", "Echo", "Fails", "Maybe", "Sum", "Touch"}));
}

}  // namespace
}  // namespace dorvane
