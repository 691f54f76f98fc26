/*
 * Runs one command-line subcommand against the index. run looks up the command from argv[1], and
 * parse turns the remaining words into Options. run then resolves the configuration, starts App,
 * installs a stop watcher, picks the index from --db or the configured scan root, takes the index
 * lock and dispatches to a Run member. The Run handlers call App operations, print in text, CSV or
 * JSON, and return exit codes. Run holds references to the App, Progress, Options and stop flag
 * owned by run. Each handler clears the progress line before it writes its own output.
 */
#include "cli/cli.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/app.h"
#include "app/export.h"
#include "app/operation.h"
#include "base/bytesize.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/logging.h"
#include "cli/progress.h"
#include "config/config.h"
#include "find/search.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "stats/pareto.h"

namespace dorvane::cli {

namespace {

// Text is printed by the handlers themselves; Csv and Json output goes through the export
// functions.
enum class Format { Text, Csv, Json };

// One subcommand's help text and the options it accepts. parse refuses any option that is in
// neither set and is not one of the common options.
struct Command {
  std::string_view name;
  std::string_view synopsis;
  std::string_view summary;
  std::set<std::string_view> flags;   // options without a value
  std::set<std::string_view> valued;  // options that take one
};

// Built once on first use; the names are distinct, so findCommand can stop at the first match.
const std::vector<Command>& commands() {
  static const std::vector<Command> list = {
      {"scan", "dorvane scan [--hash] [--prune] [FOLDER...]",
       "Adds new and changed files below each FOLDER (default: the scan root) to the index.\n"
       "  --hash    hash the files now (else the duplicate search hashes what it needs)\n"
       "  --prune   remove rows of files that are gone",
       {"--hash", "--prune"}, {}},
      {"dupes",
       "dorvane dupes [--confirm] [--keep RULE (--quarantine | --delete [--yes] | --link | --clone)]",
       "Lists the groups of identical files in the index.\n"
       "  --confirm     confirm each group by whole content first\n"
       "  --keep RULE   first, oldest, newest, shortest or folder=PATH: keep that copy of each\n"
       "                group and move the others into the quarantine (--quarantine) or delete\n"
       "                them (--delete; without a terminal only with --yes), or keep their\n"
       "                names and free their space: --link makes each a hard link to the kept\n"
       "                copy (linked names share later edits), --clone lets each share the\n"
       "                kept copy's storage where the file system can. Every file goes\n"
       "                through the same proof and re-check as in the page; a group never\n"
       "                loses its last copy, and a copy in a reference folder is always kept.",
       {"--confirm", "--quarantine", "--delete", "--yes", "--link", "--clone"}, {"--keep"}},
      {"compare", "dorvane compare FOLDER",
       "Compares the files below FOLDER with the index: which are already indexed elsewhere.",
       {}, {}},
      {"search", "dorvane search [--regex] WORDS...",
       "Finds indexed files whose name or path holds every word (or matches the expression).",
       {"--regex"}, {}},
      {"sizes", "dorvane sizes [--files] [FOLDER]",
       "The size of each folder below FOLDER (default: the scan root), largest first.\n"
       "  --files   list the files of FOLDER too",
       {"--files"}, {}},
      {"quarantine", "dorvane quarantine list | restore [ID...] | empty [--yes]",
       "Lists the quarantine, puts files back (all, or those of the IDs) or deletes every\n"
       "held file for good (without a terminal only with --yes).",
       {"--yes"}, {}},
  };
  return list;
}

// Null for an unknown name. run passes the empty text when argv has no command word, so that case
// ends with the usage code.
const Command* findCommand(std::string_view name) {
  for (const Command& c : commands()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The same text goes to standard output for --help and to standard error after a usage error.
void printHelp(const Command& c, std::ostream& out) {
  out << "usage: " << c.synopsis << " [--db FILE] [--config FILE] [--format text|csv|json]\n"
      << "       [--quiet] [--wait]\n\n"
      << c.summary << "\n\n"
      << "  --db FILE       the index (default: the configured scan root's)\n"
      << "  --config FILE   the configuration file\n"
      << "  --format F      text (default), csv or json; columns: man dorvane-" << c.name << "\n"
      << "  --quiet         no progress on standard error\n"
      << "  --wait          wait while another program works on the index (else exit 3)\n"
      << "  --log-level L   debug, info (default), warning, error or off\n\n"
      << "Exit codes: 0 done, 1 done with problems, 2 bad usage, 3 index in use, 4 stopped.\n";
}

// Filled by parse. The common options land in db, config and format, and a command's valued
// options land in values under the full name, such as "--keep". Bare options go into flags, and
// every other word goes into args in the order given.
struct Options {
  const Command* command = nullptr;
  std::string db;
  std::string config;
  Format format = Format::Text;
  std::set<std::string> flags;
  std::map<std::string, std::string> values;
  std::vector<std::string> args;
  bool has(std::string_view flag) const { return flags.contains(std::string(flag)); }
};

// Parses argv[2...]; an error text for bad usage.
std::optional<std::string> parse(const std::vector<std::string>& argv, Options& o) {
  // After "--", every word is a plain argument, even one that starts with a dash.
  bool onlyArgs = false;
  for (size_t i = 2; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // A lone "-" is shorter than two characters, so it counts as an argument too.
    if (onlyArgs || a.size() < 2 || a[0] != '-') {
      o.args.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyArgs = true;
      continue;
    }
    std::string name = a;
    std::optional<std::string> inlineValue;
    // Only long options split at the first "=": "--keep=folder=/x" gives the name "--keep" and the
    // value "folder=/x", while "-x=1" stays whole and is then refused.
    if (const size_t eq = a.find('='); eq != std::string::npos && a.starts_with("--")) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
    }
    if (name == "-h") name = "--help";
    const bool common = name == "--db" || name == "--config" || name == "--format" ||
                        name == "--log-level";
    // o.command is never null here, because run returns before parsing when the command is
    // unknown.
    const bool valued = common || o.command->valued.contains(name);
    const bool flag = name == "--quiet" || name == "--wait" || name == "--help" ||
                      o.command->flags.contains(name);
    // A repeated valued option keeps its last value.
    if (valued) {
      std::string value;
      // An inline value may be empty ("--db="). Without one, the next word is taken even when it
      // starts with a dash.
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < argv.size()) {
        value = argv[++i];
      } else {
        return name + " needs a value";
      }
      if (name == "--db") {
        o.db = value;
      } else if (name == "--config") {
        o.config = value;
      } else if (name == "--log-level") {
        LogLevel level;
        if (!parseLogLevel(value, level)) return "unknown log level '" + value + "'";
        // The level takes effect while parsing, so an error later on the same line still leaves it
        // set.
        setLogLevel(level);
      } else if (name == "--format") {
        if (value == "text") {
          o.format = Format::Text;
        } else if (value == "csv") {
          o.format = Format::Csv;
        } else if (value == "json") {
          o.format = Format::Json;
        } else {
          return "unknown format '" + value + "' (text, csv or json)";
        }
      } else {
        o.values[name] = value;
      }
    } else if (flag && !inlineValue) {
      // Reached only without "=", so "--quiet=1" is reported as an unknown option. A repeated flag
      // is stored once.
      o.flags.insert(name);
    } else {
      return "unknown option " + a;
    }
  }
  return std::nullopt;
}

// Decides whether progress is drawn and whether a question can be asked.
bool isTerminal(FILE* f) {
#ifdef _WIN32
  return _isatty(_fileno(f)) != 0;
#else
  return ::isatty(fileno(f)) != 0;
#endif
}

// Copies the path's UTF-8 code units byte for byte.
std::string u8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// An absolute, cleaned path for a name given relative to the working folder.
std::string absolute(const std::string& path) {
  std::error_code ec;
  // The bytes of path are read as UTF-8 for the path type.
  const std::filesystem::path given(std::u8string(path.begin(), path.end()));
  if (given.is_absolute()) return paths::clean(path);
  const auto here = std::filesystem::current_path(ec);
  // If the working folder cannot be read, the name is only cleaned and so stays relative.
  if (ec) return paths::clean(path);
  return paths::clean(paths::join(u8(here), path));
}

// Asks on the terminal; true only for "yes".
bool askYes(const std::string& question) {
  std::cerr << question << " Type yes to go on: " << std::flush;
  std::string answer;
  // End of input or a read error counts as no, as does any answer other than exactly "yes", such
  // as "y" or "Yes".
  if (!std::getline(std::cin, answer)) return false;
  return answer == "yes";
}

// A summary (and its problems) as the chosen format.
void printOutcome(Format format, const std::string& message, const std::vector<std::string>& problems) {
  // JSON output is one object holding the message and an array of the problems.
  if (format == Format::Json) {
    std::string out = "{\"message\":";
    appendJsonString(out, message);
    out += ",\"problems\":[";
    for (size_t i = 0; i < problems.size(); ++i) {
      if (i) out += ',';
      appendJsonString(out, problems[i]);
    }
    out += "]}\n";
    std::cout << out;
  } else if (format == Format::Csv) {
    // The CSV output is a header plus one row per problem. The message goes to standard error, so
    // standard output holds only the table.
    std::cout << "problem\r\n";
    for (const auto& p : problems) {
      std::string cell = p;
      // A cell holding a comma, quote or line break is quoted with its quotes doubled: a"b becomes
      // "a""b".
      if (cell.find_first_of(",\"\r\n") != std::string::npos) {
        std::string q = "\"";
        for (char c : cell) {
          if (c == '"') q += '"';
          q += c;
        }
        cell = q + "\"";
      }
      std::cout << cell << "\r\n";
    }
    std::cerr << escapeControls(message) << "\n";
  } else {
    // In text, the message goes to standard output and each problem to standard error.
    std::cout << escapeControls(message) << "\n";
    for (const auto& p : problems) std::cerr << "problem: " << escapeControls(p) << "\n";
  }
}

// Called only for Csv or Json; anything other than Json maps to Csv.
ExportFormat exportFormat(Format f) { return f == Format::Json ? ExportFormat::Json : ExportFormat::Csv; }

// State for one command. db is the index file and root the scan root used as the default folder.
// Each handler returns one of the exit code constants.
struct Run {
  App& app;
  Progress& progress;
  Options& o;
  std::string db;
  std::string root;
  std::atomic<bool>& stopped;

  // The progress line is cleared first so that the two texts do not interleave on standard error.
  void note(const std::string& text) {
    progress.clear();
    if (!o.has("--quiet")) std::cerr << escapeControls(text) << "\n";
  }
  int busy() {
    progress.clear();
    std::cerr << "dorvane: another operation or Dorvane program is working on " << db
              << "; try again later or use --wait\n";
    return kBusy;
  }
  int failed(const std::string& text) {
    progress.clear();
    std::cerr << "dorvane: " << escapeControls(text) << "\n";
    return kProblems;
  }
  int stoppedExit() {
    progress.clear();
    std::cerr << "dorvane: stopped; the index is sound\n";
    return kStopped;
  }

  int scan() {
    std::vector<std::string> folders;
    for (const auto& a : o.args) folders.push_back(absolute(a));
    if (folders.empty()) folders.push_back(root);
    ScanResult r = app.StartScan(folders, o.has("--prune"), o.has("--hash"));
    progress.clear();
    // A stop shows either through the flag set by the watcher or through the message the scan
    // returns.
    if (stopped || r.Message == "Scan stopped") return stoppedExit();
    if (r.Message == kAnotherOperationRunning) return busy();
    printOutcome(o.format, r.Message, r.Errors);
    return r.Errors.empty() ? kDone : kProblems;
  }

  int dupes() {
    const bool keep = o.values.contains("--keep");
    const bool quarantine = o.has("--quarantine");
    const bool remove = o.has("--delete");
    const bool link = o.has("--link");
    const bool clone = o.has("--clone");
    // Counts the disposal options chosen; --keep needs exactly one, and without --keep there must
    // be none.
    const int ways = int{quarantine} + int{remove} + int{link} + int{clone};
    if (!keep && ways > 0) return usage("--quarantine, --delete, --link and --clone need --keep RULE");
    if (keep && ways != 1) {
      return usage("--keep needs one of --quarantine, --delete, --link or --clone");
    }
    const std::string rule = keep ? o.values["--keep"] : "";
    // "folder=" alone is seven characters and is refused; a path must follow it.
    if (keep && rule != "first" && rule != "oldest" && rule != "newest" && rule != "shortest" &&
        !(rule.starts_with("folder=") && rule.size() > 7)) {
      return usage("unknown --keep rule '" + rule + "' (first, oldest, newest, shortest, folder=PATH)");
    }
    // Checked before the search runs, so a deletion that could never be confirmed fails at once.
    if (remove && !o.has("--yes") && !isTerminal(stdin)) {
      return usage("--delete without a terminal needs --yes");
    }

    DBDupeResult r = app.StartDBCompare(db);
    if (stopped || r.Message == "DB compare stopped") return stoppedExit();
    if (r.Message == kAnotherOperationRunning) return busy();
    // Any message not starting with "Found " counts as a failed search.
    if (!r.Message.starts_with("Found ")) return failed(r.Message);
    if (o.has("--confirm")) {
      // The confirmed groups replace the found ones for everything that follows.
      r = app.ConfirmDBGroups(db);
      if (stopped) return stoppedExit();
      if (r.Message == kAnotherOperationRunning) return busy();
      if (r.Message.starts_with("Error") || r.Message == "Find duplicates first.") return failed(r.Message);
    }
    progress.clear();
    if (!keep) {
      note(r.Message);
      if (o.format == Format::Text) {
        for (const DBDupeGroup& g : r.Groups) {
          // Groups are numbered from 1 for the reader.
          std::cout << "Group " << g.GroupIndex + 1 << ": " << g.Files.size() << " files of "
                    << formatByteSize(g.FileSize) << ", hash " << g.Hash
                    << (g.Confirmed ? " (confirmed)" : "") << "\n";
          for (const DBDupeFile& f : g.Files) std::cout << "  " << escapeControls(f.FilePath) << "\n";
        }
      } else {
        std::cout << exportDupes(r.Groups, exportFormat(o.format));
      }
      return kDone;
    }
    // The checks above leave exactly one option set, so Delete is the remaining case.
    const Way way = quarantine ? Way::Quarantine : link ? Way::Link : clone ? Way::Clone : Way::Delete;
    return dispose(r.Groups, rule, way);
  }

  enum class Way { Delete, Quarantine, Link, Clone };

  // The files of each group that the rule does not keep; a group without a
  // file the rule can keep loses none.
  int dispose(const std::vector<DBDupeGroup>& groups, const std::string& rule, Way way) {
    // Parallel lists: each file index is paired with the path expected for it, and both go to App
    // together.
    std::vector<int64_t> indexes;
    std::vector<std::string> expected;
    std::vector<std::string> problems;
    const std::string folder = rule.starts_with("folder=") ? absolute(rule.substr(7)) : "";
    for (const DBDupeGroup& g : groups) {
      // A group of one file has nothing to remove.
      if (g.Files.size() < 2) continue;
      std::vector<const DBDupeFile*> keepers;
      // Copies in reference folders are the ones a group keeps, whatever the rule.
      for (const DBDupeFile& f : g.Files) {
        if (f.Reference) keepers.push_back(&f);
      }
      // Reference copies decide on their own; the rule is not applied to such a group.
      if (!keepers.empty()) {
        // kept as they are
      } else if (!folder.empty()) {
        for (const DBDupeFile& f : g.Files) {
          if (paths::within(f.FilePath, folder)) keepers.push_back(&f);
        }
        // With the folder rule, a group with no copy in the folder loses nothing and is reported
        // as a problem.
        if (keepers.empty()) {
          problems.push_back(fmt::format("group {}: no copy in {}, nothing removed", g.GroupIndex + 1, folder));
          continue;
        }
      } else {
        // Under "first" no file is ever better, so the first file stays. Under "oldest" with times
        // 0, 200 and 100, the best moves from 0 to 200 and then to 100. Ties keep the earlier
        // file, because each comparison is strict.
        const DBDupeFile* best = &g.Files.front();
        for (const DBDupeFile& f : g.Files) {
          // Unknown times (0) never win "oldest" or "newest".
          const bool better =
              rule == "oldest"     ? f.FileCreated != 0 && (best->FileCreated == 0 || f.FileCreated < best->FileCreated)
              : rule == "newest"   ? f.FileCreated > best->FileCreated
              : rule == "shortest" ? f.FilePath.size() < best->FilePath.size()
                                   : false;
          if (better) best = &f;
        }
        keepers.push_back(best);
      }
      // Several keepers can remain, for example all copies in the folder; every other file is
      // removed.
      for (const DBDupeFile& f : g.Files) {
        if (std::find(keepers.begin(), keepers.end(), &f) != keepers.end()) continue;
        indexes.push_back(f.FileIndex);
        expected.push_back(f.FilePath);
      }
    }
    // Problems from the selection are still reported, and they make the exit code 1.
    if (indexes.empty()) {
      printOutcome(o.format, "Nothing to remove", problems);
      return problems.empty() ? kDone : kProblems;
    }
    // Without --yes, dupes has already required a terminal, so the question can be asked.
    if (way == Way::Delete && !o.has("--yes") &&
        !askYes(fmt::format("Delete {} files for good?", indexes.size()))) {
      std::cerr << "dorvane: nothing deleted\n";
      return kProblems;
    }
    DeleteResult d = way == Way::Quarantine ? app.QuarantineDBDupeFiles(indexes, db, expected)
                     : way == Way::Link     ? app.ReplaceDBDupeFiles(indexes, db, expected, "link")
                     : way == Way::Clone    ? app.ReplaceDBDupeFiles(indexes, db, expected, "clone")
                                            : app.DeleteDBDupeFiles(indexes, db, expected);
    progress.clear();
    // Problems from the selection and from the operation are reported together.
    problems.insert(problems.end(), d.Problems.begin(), d.Problems.end());
    // The summary is preferred; the message is shown only when the summary is empty.
    printOutcome(o.format, d.Summary.empty() ? d.Message : d.Summary, problems);
    return problems.empty() ? kDone : kProblems;
  }

  int compare() {
    if (o.args.size() != 1) return usage("compare needs one FOLDER");
    CompareResult r = app.StartCompare(db, absolute(o.args[0]), true);
    if (stopped || r.Message == "Compare stopped") return stoppedExit();
    if (r.Message == kAnotherOperationRunning) return busy();
    if (!r.Message.starts_with("Found ")) return failed(r.Message);
    progress.clear();
    note(r.Message);
    if (o.format == Format::Text) {
      for (const DuplicateInfo& d : r.Duplicates) {
        std::cout << "duplicate  " << escapeControls(d.NewFilePath) << "\n  indexed  "
                  << escapeControls(d.ExistFilePath) << "\n";
      }
      for (const FileRecord& f : r.UniqueFiles) std::cout << "unique     " << escapeControls(f.FilePath) << "\n";
    } else {
      std::cout << exportCompare(r, exportFormat(o.format));
    }
    return kDone;
  }

  int search() {
    if (o.args.empty()) return usage("search needs WORDS");
    std::string query;
    // The words are joined with single spaces into one query.
    for (const auto& w : o.args) query += (query.empty() ? "" : " ") + w;
    SearchResponse r = app.SearchDB(db, query, o.has("--regex"));
    if (!r.Error.empty()) return failed(r.Error);
    if (r.Truncated) note(fmt::format("The first {} of {} matches.", r.Results.size(), r.Total));
    if (o.format == Format::Text) {
      for (const DBSearchResult& s : r.Results) {
        std::cout << escapeControls(s.FilePath) << "  " << s.FileSizeStr << "\n";
      }
    } else {
      std::cout << exportSearch(r.Results, exportFormat(o.format));
    }
    return kDone;
  }

  int sizes() {
    if (o.args.size() > 1) return usage("sizes takes at most one FOLDER");
    const std::string folder = o.args.empty() ? root : absolute(o.args[0]);
    auto r = app.GetDirSizePareto(db, folder, o.has("--files"));
    // A stop is told apart from other failures by its error code.
    if (!r && r.error().code() == ErrorCode::Stopped) return stoppedExit();
    if (!r) return failed(r.error());
    if (o.format == Format::Text) {
      for (const DirSizeEntry& e : r->Entries) {
        // Columns: size, share of the total, file count, then the path, with "/" marking a folder.
        std::cout << fmt::format("{:>10} {:6.2f}% {:8} files  ", formatByteSize(e.Size), e.Pct, e.FileCount)
                  << escapeControls(e.Path) << (e.IsFile ? "" : "/") << "\n";
      }
      std::cout << fmt::format("{:>10}         {:8} files  total\n", formatByteSize(r->TotalSize), r->TotalFiles);
    } else {
      std::cout << exportSizes(*r, exportFormat(o.format));
    }
    return kDone;
  }

  int quarantineCommand() {
    if (o.args.empty()) return usage("quarantine needs list, restore or empty");
    const std::string what = o.args[0];
    if (what != "list" && what != "restore" && what != "empty") {
      return usage("unknown quarantine action '" + what + "' (list, restore, empty)");
    }
    // Only restore takes IDs; list and empty take none.
    if (what != "restore" && o.args.size() != 1) return usage("quarantine " + what + " takes no arguments");
    std::vector<int64_t> ids;
    for (size_t i = 1; i < o.args.size(); ++i) {
      int64_t id = 0;
      const std::string& a = o.args[i];
      // The whole word must be a decimal integer, so "12x" and the empty word are refused.
      const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), id);
      if (ec != std::errc() || end != a.data() + a.size()) return usage("not an ID: " + a);
      ids.push_back(id);
    }
    const bool ask = what == "empty" && !o.has("--yes");
    if (ask && !isTerminal(stdin)) return usage("quarantine empty without a terminal needs --yes");

    // The listing is needed by every action: list prints it, and restore or empty without IDs act
    // on every item in it.
    QuarantineListing listing = app.ListQuarantine(db);
    if (!listing.Error.empty()) return failed(listing.Error);
    if (what == "list") {
      if (o.format == Format::Text) {
        for (const QuarantineItem& q : listing.Items) {
          std::cout << fmt::format("{:>6} {:>10} {}  ", q.Id, formatByteSize(q.FileSize), q.QuarantinedAtStr)
                    << escapeControls(q.OriginalPath) << "\n";
        }
        std::cout << listing.Count << " files, " << formatByteSize(listing.TotalSize) << "\n";
      } else {
        std::cout << exportQuarantine(listing.Items, exportFormat(o.format));
      }
      return kDone;
    }
    // Always the case for empty, which takes no IDs; for restore, no IDs means all of them.
    if (ids.empty()) {
      for (const QuarantineItem& q : listing.Items) ids.push_back(q.Id);
    }
    if (ids.empty()) {
      printOutcome(o.format, "The quarantine is empty.", {});
      return kDone;
    }
    if (ask && !askYes(fmt::format("Delete the {} files in the quarantine for good?", ids.size()))) {
      std::cerr << "dorvane: nothing deleted\n";
      return kProblems;
    }
    // Any action other than restore reaching this point is empty, which deletes the files.
    QuarantineResult r = what == "restore" ? app.RestoreFromQuarantine(ids, db)
                                           : app.DeleteFromQuarantine(ids, db);
    printOutcome(o.format, r.Summary.empty() ? r.Message : r.Summary, r.Problems);
    return r.Problems.empty() ? kDone : kProblems;
  }

  int usage(const std::string& text) {
    progress.clear();
    std::cerr << "dorvane " << o.command->name << ": " << text << "\n";
    printHelp(*o.command, std::cerr);
    return kUsage;
  }
};

}  // namespace

// True only for names in the command table.
bool isCommand(std::string_view word) { return findCommand(word) != nullptr; }

int run(const std::vector<std::string>& argv, const Environment& env) {
  Options o;
  o.command = findCommand(argv.size() > 1 ? argv[1] : "");
  // An unknown or missing command word ends with the usage code and no message.
  if (!o.command) return kUsage;
  if (auto bad = parse(argv, o)) {
    std::cerr << "dorvane " << o.command->name << ": " << *bad << "\n";
    printHelp(*o.command, std::cerr);
    return kUsage;
  }
  // Resolved before --help, so that the help can show the configuration in force.
  const Locations where = env.locate(o.config);
  if (o.has("--help")) {
    printHelp(*o.command, std::cout);
    std::cout << "\nConfiguration in force: " << where.configFile << " (" << where.reason << ")\n";
    return kDone;
  }
  App app;
  // Progress is drawn only on a terminal's standard error and only without --quiet.
  Progress progress(isTerminal(stderr) && !o.has("--quiet"));
  std::atomic<bool> stopped{false};
  // Before any thread starts: Ctrl+C, SIGTERM and SIGHUP stop the running
  // operation, which ends its transaction; the command then exits 4.
  platform::EndRequestWatcher watcher([&] {
    stopped = true;
    // Every stoppable operation is asked to stop, since the watcher does not know which one is
    // running.
    app.StopScan();
    app.StopCompare();
    app.StopDBCompare();
    app.StopConfirm();
    app.StopDirSizePareto();
  });
  // Folders are created before the log starts and App is started.
  createXdgFolders(where);
  startLog(where);
  app.startup(&progress, where.configFile);

  // Without a loaded configuration, the defaults are used.
  Config config = app.conf() ? *app.conf() : DefaultConfig();
  if (!o.db.empty()) {
    const std::string db = absolute(o.db);
    // The index path is split at its last separator: "/data/x.db" gives the root "/data" and the
    // name "x.db", and "/x.db" keeps "/" as the root.
    const size_t slash = db.find_last_of("/\\");
    config.ScanRoot = db.substr(0, slash == 0 ? 1 : slash);
    config.RootDBName = db.substr(slash + 1);
    app.setConf(config);
  }
  if (config.ScanRoot.empty()) {
    std::cerr << "dorvane " << o.command->name << ": no index: give --db FILE or set the scan root in "
              << where.configFile << "\n";
    return kUsage;
  }
  // The index path is derived from the configuration, which --db has already adjusted.
  Run run{app, progress, o, defaultDBPath(config), config.ScanRoot, stopped};

  // The index is held for the whole command: a window or another command
  // line on it waits for this one, and this one for them.
  auto lock = platform::lockIndex(
      run.db, o.has("--wait") ? std::function<bool()>([&] { return !stopped.load(); })
                              : std::function<bool()>());
  // With --wait, the lock keeps being retried until the stop flag is set; without it, the wait
  // callback is empty.
  if (lock) {
    // Tells App that the lock is held, so that the operations it runs know this.
    app.setIndexLockHeld(true);
  } else if (lock.error().code() == ErrorCode::Locked) {
    return run.busy();
  } else if (lock.error().code() == ErrorCode::Stopped) {
    return run.stoppedExit();
  }

  const std::string_view name = o.command->name;
  std::string words;
  // The full command line is logged with the words separated by spaces.
  for (size_t i = 1; i < argv.size(); ++i) words += (i > 1 ? " " : "") + argv[i];
  logInfo("command line: dorvane " + words);
  // quarantine is the only remaining name, since findCommand returns only entries of the table.
  const int code = name == "scan"      ? run.scan()
                   : name == "dupes"   ? run.dupes()
                   : name == "compare" ? run.compare()
                   : name == "search"  ? run.search()
                   : name == "sizes"   ? run.sizes()
                                       : run.quarantineCommand();
  logInfo(fmt::format("dorvane {} ended with exit code {}", name, code));
  return code;
}

}  // namespace dorvane::cli
