// The Windows file system and OS services, run under Wine by the test command.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/desktop.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

// Converts UTF-8 to UTF-16 for direct Win32 calls. The buffer is sized to the byte count, which is
// never less than the number of UTF-16 units needed, and is then cut to the count
// MultiByteToWideChar returns; on failure that count is zero, giving an empty string.
std::wstring wide(const std::string& s) {
  std::wstring out(s.size(), L'\0');
  out.resize(::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                                   static_cast<int>(out.size())));
  return out;
}

// A folder under the test's folder, made through the platform layer's own
// writes so that its UTF-8 names reach the system as UTF-16.
struct Tree {
  testing::TempDir tmp;
  // Declared after tmp because members are initialised in declaration order, so tmp exists before
  // its path is read.
  std::string root = tmp.path().string();

  std::string path(const std::string& rel) const { return paths::join(root, rel); }
  std::string write(const std::string& rel, std::string_view content) const {
    const std::string p = path(rel);
    for (size_t sep = p.find('\\', root.size() + 1); sep != std::string::npos; sep = p.find('\\', sep + 1)) {
      ::CreateDirectoryW((L"\\\\?\\" + wide(p.substr(0, sep))).c_str(), nullptr);
    }
    // The file itself goes through the platform layer, so its name is converted the same way the
    // code under test converts it.
    EXPECT_TRUE(platform::writeFileAtomic(p, content));
    return p;
  }
};

TEST(WinFileSystem, ListsNamesOutsideAsciiWithTheirInformation) {
  Tree t;
  t.write("Über.mp4", "12345");
  // The backslash is the Windows separator, so this makes a folder with one file inside it.
  t.write("Кино\\копия.mp4", "ab");
  t.write("映画.mp4", "");
  auto dir = realFileSystem().openDirectory(t.root);
  ASSERT_TRUE(dir) << dir.error();
  std::map<std::string, EntryType> seen;
  for (const auto& e : (*dir)->entries()) seen[e.name] = e.type;
  const std::map<std::string, EntryType> want = {
      {"Über.mp4", EntryType::File}, {"Кино", EntryType::Directory}, {"映画.mp4", EntryType::File}};
  EXPECT_EQ(seen, want);
  // For each entry, folder included, the information reached through the open folder must match a
  // lookup by full path.
  for (const auto& e : (*dir)->entries()) {
    auto info = (*dir)->info(e);
    ASSERT_TRUE(info) << e.name << ": " << info.error();
    auto direct = realFileSystem().info(t.path(e.name));
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(info->size, direct->size) << e.name;
    EXPECT_EQ(info->isDirectory, direct->isDirectory) << e.name;
    EXPECT_EQ(info->mtimeSec, direct->mtimeSec) << e.name;
    EXPECT_TRUE(info->birthTimeNs.has_value()) << e.name;
    // A zero or unset creation time would fall below this fixed lower bound in Unix seconds.
    EXPECT_GT(platform::getCreationTime(*info), 1'600'000'000) << e.name;
  }
  EXPECT_EQ(realFileSystem().info(t.path("Über.mp4"))->size, 5);
}

// Deeper than MAX_PATH (260): a scan of a deep archive tree must reach it.
TEST(WinFileSystem, LongPathsAreListedReadAndRemoved) {
  Tree t;
  std::string rel;
  while (t.root.size() + rel.size() < 400) rel += "a folder with a long name\\";
  const std::string file = t.write(rel + "deep.mp4", "deep");
  ASSERT_GT(file.size(), 260u);
  // rel ends in a backslash, so the path is cleaned before it is opened.
  auto dir = realFileSystem().openDirectory(paths::clean(t.path(rel)));
  ASSERT_TRUE(dir) << dir.error();
  ASSERT_EQ((*dir)->entries().size(), 1u);
  auto in = realFileSystem().openRead(file);
  ASSERT_TRUE(in) << in.error();
  char buf[16];
  EXPECT_EQ(*(*in)->read(buf, sizeof buf), 4u);
  // Releases the reader before the file is removed.
  in->reset();
  EXPECT_TRUE(realFileSystem().remove(file));
  // exists returns an expected value; the dereference reads the answer it holds.
  EXPECT_FALSE(*realFileSystem().exists(file));
}

// Letter case and separators do not matter in Windows names.
TEST(WinFileSystem, NamesIgnoreLetterCase) {
  Tree t;
  const std::string file = t.write("Case.MP4", "x");
  std::string other = t.path("case.mp4");
  // Also turns every backslash into a forward slash, so this path differs from the written one in
  // both case and separators.
  for (char& c : other) c = c == '\\' ? '/' : c;
  EXPECT_TRUE(*realFileSystem().exists(other));
  auto a = realFileSystem().info(file);
  auto b = realFileSystem().info(other);
  ASSERT_TRUE(a && b);
  // Equal identities show that both spellings reached one file.
  EXPECT_EQ(a->id, b->id);
  EXPECT_TRUE(paths::sameFilePath(file, other));
}

// A second name of one file (a hard link) has its identity: volume serial
// and file index. Another file has another.
TEST(WinFileSystem, IdentityIsVolumeAndFileIndex) {
  Tree t;
  const std::string a = t.write("a.mp4", "same");
  const std::string c = t.write("c.mp4", "same");
  const std::string b = t.path("b.mp4");
  // b.mp4 becomes a second name of a.mp4, while c.mp4 has the same bytes but is a separate file,
  // so the identity must follow the file and not its contents.
  ASSERT_TRUE(::CreateHardLinkW(wide(b).c_str(), wide(a).c_str(), nullptr));
  auto ia = realFileSystem().openRead(a);
  auto ib = realFileSystem().openRead(b);
  auto ic = realFileSystem().openRead(c);
  ASSERT_TRUE(ia && ib && ic);
  ASSERT_TRUE((*ia)->identity().has_value());
  EXPECT_EQ((*ia)->identity(), (*ib)->identity());
  EXPECT_NE((*ia)->identity(), (*ic)->identity());
  // The identity of an open file equals the id that info reports for a path.
  EXPECT_EQ((*ia)->identity(), realFileSystem().info(b)->id);
}

// A file being read stays writable, renamable and removable for others, as
// it is for Explorer; the reader keeps reading what it opened.
TEST(WinFileSystem, ReadersShareTheFile) {
  Tree t;
  const std::string file = t.write("shared.mp4", "content");
  auto in = realFileSystem().openRead(file);
  ASSERT_TRUE(in) << in.error();
  // Opening for writing while the reader still holds the file succeeds only if the reader allowed
  // write sharing.
  HANDLE writer = ::CreateFileW(wide(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  ::CloseHandle(writer);
  EXPECT_TRUE(realFileSystem().rename(file, t.path("moved.mp4")));
  EXPECT_TRUE(realFileSystem().remove(t.path("moved.mp4")));
  char buf[16];
  // The reader still gets all seven bytes after its file was renamed and removed.
  EXPECT_EQ(*(*in)->read(buf, sizeof buf), 7u);
}

TEST(WinFileSystem, OpenReadRefusesFoldersAndMissingFiles) {
  Tree t;
  t.write("sub\\x.mp4", "x");
  EXPECT_FALSE(realFileSystem().openRead(t.path("sub")));
  EXPECT_FALSE(realFileSystem().openRead(t.path("none.mp4")));
  EXPECT_FALSE(realFileSystem().openDirectory(t.path("sub\\x.mp4")));
  EXPECT_FALSE(*realFileSystem().exists(t.path("none\\x.mp4")));
}

TEST(WinFileSystem, TempFilesAreWrittenSyncedAndRenamedOverATarget) {
  Tree t;
  const std::string target = t.write("target.yaml", "old");
  // The temporary file is made inside the given folder, with a name that starts with the given
  // prefix.
  auto created = realFileSystem().createTemp(t.root, ".dorvane-");
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(created->path.starts_with(t.path(".dorvane-")));
  ASSERT_TRUE(created->file->write("new", 3));
  ASSERT_TRUE(created->file->sync());
  ASSERT_TRUE(created->file->close());
  // rename replaces the existing target.
  ASSERT_TRUE(realFileSystem().rename(created->path, target));
  EXPECT_EQ(*platform::readFile(target), "new");
  ASSERT_TRUE(platform::writeFileAtomic(target, "newer"));
  EXPECT_EQ(*platform::readFile(target), "newer");
  // A second removal reports NotFound rather than an error.
  EXPECT_EQ(*platform::removeFile(target), platform::RemoveOutcome::Removed);
  EXPECT_EQ(*platform::removeFile(target), platform::RemoveOutcome::NotFound);
}

TEST(WinPlatform, ExecutableAndItsConfigurationAreWindowsPaths) {
  auto exe = platform::executablePath();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_TRUE(exe->ends_with("dorvane_tests.exe")) << *exe;
  EXPECT_EQ(exe->find('/'), std::string::npos) << *exe;
  // The .exe extension is swapped for .yaml, next to the executable.
  EXPECT_TRUE(paths::siblingWithExtension(*exe, ".yaml").ends_with("\\dorvane_tests.yaml"));
}

// A program found in PATH is started without a shell and its output collected.
TEST(WinPlatform, RunCaptureCollectsOutput) {
  // cmd is found on PATH without its .exe extension being written.
  ASSERT_TRUE(platform::inPath("cmd"));
  EXPECT_FALSE(platform::inPath("no-such-program-here"));
  // echo is built into cmd, so it is reached through "/c".
  auto out = platform::runCapture({"cmd", "/c", "echo", "plain"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->exitCode, 0);
  EXPECT_NE(out->out.find("plain"), std::string::npos);
}

}  // namespace
}  // namespace dorvane
