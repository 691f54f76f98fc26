// The decisions of a delete without the removal: which requested files a
// plan takes, on which copy each relies, and why the others are kept. A plan
// that let a group lose its last copy, relied on a copy the same request
// removes, or on one that changed since the scan, would lose data once
// carried out.
#include "safedelete/planner.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::TempDir;

struct Kept {
  std::string name;
  ErrorCode code;
};

// One group of files in a temporary folder, all written with the same
// content unless a case changes one afterwards.
class GroupPlanTest : public ::testing::Test {
 protected:
  DBDupeGroup group(const std::vector<std::string>& names, const std::string& content) {
    DBDupeGroup g;
    g.FileSize = static_cast<int64_t>(content.size());
    for (const std::string& name : names) {
      DBDupeFile f;
      f.FileIndex = static_cast<int64_t>(g.Files.size());
      f.FilePath = dir.write(name, content);
      f.FileName = name;
      f.FileSize = g.FileSize;
      g.Files.push_back(std::move(f));
    }
    return g;
  }

  TempDir dir;
};

TEST_F(GroupPlanTest, KeepsACopyOfEveryGroup) {
  const std::string content(5000, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<int64_t> selected;  // numbers in files
    bool verifyOn;
    // After the group is written: another content, same size ("same size"),
    // or another size ("grown"), for the named file.
    std::map<std::string, std::string> rewritten;
    std::string referenceFolder;                 // under dir, or none
    std::map<std::string, std::string> planned;  // file -> the copy it relies on
    std::vector<Kept> kept;
    int64_t verified;
  };
  // One case a line.
  // clang-format off
  const Case cases[] = {
      {"every copy selected: the group keeps all of them",
       {"a.mp4", "b.mp4"}, {0, 1}, true, {}, "", {},
       {{"a.mp4", ErrorCode::LastCopy}, {"b.mp4", ErrorCode::LastCopy}}, 0},
      {"every copy selected, verification off",
       {"a.mp4", "b.mp4"}, {1, 0}, false, {}, "", {},
       {{"b.mp4", ErrorCode::LastCopy}, {"a.mp4", ErrorCode::LastCopy}}, 0},
      {"one of two selected relies on the other",
       {"a.mp4", "b.mp4"}, {0}, true, {}, "", {{"a.mp4", "b.mp4"}}, {}, 1},
      {"a reference folder's copy is refused and is the one kept",
       {"ref/a.mp4", "b.mp4"}, {0, 1}, true, {}, "ref", {{"b.mp4", "ref/a.mp4"}},
       {{"ref/a.mp4", ErrorCode::Refused}}, 1},
      {"a copy changed since the scan is not relied on (verification on)",
       {"a.mp4", "b.mp4", "c.mp4"}, {0}, true, {{"b.mp4", "same size"}}, "",
       {{"a.mp4", "c.mp4"}}, {}, 1},
      {"the only kept copy differs: kept (verification on)",
       {"a.mp4", "b.mp4"}, {0}, true, {{"b.mp4", "same size"}}, "", {},
       {{"a.mp4", ErrorCode::LastCopy}}, 0},
      {"a copy grown since the scan is not relied on (verification off)",
       {"a.mp4", "b.mp4", "c.mp4"}, {0}, false, {{"b.mp4", "grown"}}, "",
       {{"a.mp4", "c.mp4"}}, {}, 0},
      {"the only kept copy grew: kept (verification off)",
       {"a.mp4", "b.mp4"}, {0}, false, {{"b.mp4", "grown"}}, "", {},
       {{"a.mp4", ErrorCode::LastCopy}}, 0},
      {"a kept copy gone from the disk is not relied on",
       {"a.mp4", "b.mp4"}, {0}, false, {{"b.mp4", "gone"}}, "", {},
       {{"a.mp4", ErrorCode::LastCopy}}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    const DBDupeGroup g = group(c.files, content);
    for (const auto& [name, how] : c.rewritten) {
      if (how == "gone") {
        std::filesystem::remove(dir.file(name));
      } else {
        dir.write(name, how == "grown" ? content + "!" : std::string(content.size(), 'y'));
      }
    }
    PlanSettings settings;
    settings.verifyOn = c.verifyOn;
    if (!c.referenceFolder.empty()) {
      settings.refs = ReferenceFolders({dir.file(c.referenceFolder)});
    }
    const DeletePlan plan = planGroupDisposal({g}, c.selected, {}, "", settings);

    EXPECT_FALSE(plan.stopped);
    std::map<std::string, std::string> planned;
    for (const PlannedDelete& item : plan.items) {
      const std::string name = std::filesystem::relative(item.path, dir.path()).generic_string();
      planned[name] = std::filesystem::relative(item.keeper, dir.path()).generic_string();
      EXPECT_EQ(item.checkRecorded, !c.verifyOn) << name;
    }
    EXPECT_EQ(planned, c.planned);
    ASSERT_EQ(plan.problems.size(), c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(plan.problems[i].path(), dir.file(c.kept[i].name));
      EXPECT_EQ(plan.problems[i].code(), c.kept[i].code) << plan.problems[i].text();
    }
    EXPECT_EQ(plan.tally.verified, c.verified);
    EXPECT_EQ(plan.tally.skipped, static_cast<int64_t>(c.kept.size()));
    EXPECT_EQ(plan.tally.verifyOn, c.verifyOn);
  }
}

// A list replaced since it was shown: the number now names another file,
// which nobody chose, so nothing of it is planned.
TEST_F(GroupPlanTest, ANumberNamingAnotherFileIsRefused) {
  const DBDupeGroup g = group({"a.mp4", "b.mp4", "c.mp4"}, std::string(100, 'x'));
  PlanSettings settings;
  const DeletePlan plan =
      planGroupDisposal({g}, {0, 1}, {dir.file("a.mp4"), dir.file("c.mp4")}, "", settings);
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(plan.items[0].path, dir.file("a.mp4"));
  ASSERT_EQ(plan.problems.size(), 1u);
  EXPECT_EQ(plan.problems[0].path(), dir.file("c.mp4"));
  EXPECT_EQ(plan.problems[0].code(), ErrorCode::Changed);
}

// Stop while files are proven: the plan says so and nothing is to be removed.
TEST_F(GroupPlanTest, StopBeforeProvingPlansNothing) {
  const DBDupeGroup g = group({"a.mp4", "b.mp4"}, std::string(100, 'x'));
  std::stop_source stop;
  stop.request_stop();
  PlanSettings settings;
  settings.verifyOn = true;
  settings.stop = stop.get_token();
  const DeletePlan plan = planGroupDisposal({g}, {0}, {}, "", settings);
  EXPECT_TRUE(plan.stopped);
  EXPECT_TRUE(plan.items.empty());
}

// Two compared files that are each other's indexed copy: removing both would
// lose the content, so neither is planned.
TEST(PairPlan, FilesThatAreEachOthersCopyAreBothKept) {
  TempDir dir;
  const std::string content(3000, 'p');
  const auto record = [&](const std::string& name) {
    FileRecord r;
    r.FileName = name;
    r.FilePath = dir.write(name, content);
    r.FileSize = static_cast<int64_t>(content.size());
    return r;
  };
  const FileRecord x = record("x.mp4"), y = record("y.mp4"), z = record("z.mp4");
  const std::vector<Duplicate> pairs{{x, y}, {y, x}, {z, y}};
  for (const bool verifyOn : {true, false}) {
    SCOPED_TRACE(verifyOn ? "verification on" : "verification off");
    PlanSettings settings;
    settings.verifyOn = verifyOn;
    const DeletePlan plan = planPairDisposal(pairs, {0, 1, 2}, {}, settings);
    ASSERT_EQ(plan.items.size(), 0u) << "z relies on y, which this request removes";
    ASSERT_EQ(plan.problems.size(), 3u);
    for (const Problem& p : plan.problems) EXPECT_EQ(p.code(), ErrorCode::LastCopy) << p.text();

    const DeletePlan one = planPairDisposal(pairs, {2}, {}, settings);
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.items[0].path, z.FilePath);
    EXPECT_EQ(one.items[0].keeper, y.FilePath);
    EXPECT_EQ(one.tally.verified, verifyOn ? 1 : 0);
  }
}

}  // namespace
}  // namespace dorvane
