/*
 * Unit tests for the help page pipeline: slugify turns heading text into id fragments,
 * addHeadingIds adds "help-" ids to one-line headings, renderHelp turns Markdown into HTML,
 * toValidUtf8 repairs bad bytes, and loadHelp prefers a Markdown file beside the executable over
 * builtinGuide. The rendering tests cover hard breaks, GitHub-style extensions, and neutralised
 * raw HTML and addresses. Small regex helpers pull tags and heading ids out of rendered HTML, so
 * checks look at structure rather than exact text. The HelpLoad fixture gives each test a
 * temporary folder and the rendered built-in guide to compare every fallback against.
 */
#include "help/help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dorvane::help {
namespace {

using testing::TempDir;

// One tag as tagsOf finds it; attrs keeps the raw text with its leading space and any trailing "
// /", so tests can check self-closing form and whether any "=" survived.
struct Tag {
  std::string name;   // lower case, "/" first for a closing tag
  std::string attrs;  // everything after the name up to ">"
};

// Every element tag of html ("<" followed by a letter or "/"), as a browser
// would start to read it; comments and text are skipped.
std::vector<Tag> tagsOf(const std::string& html) {
  std::vector<Tag> tags;
  // The name must start with a letter after an optional slash, so "<!--", "< b" or "<3" are never
  // taken as tags; the attribute part stops at the first ">".
  static const std::regex tag(R"(<(/?[A-Za-z][A-Za-z0-9]*)([^>]*)>)");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator();
       ++it) {
    std::string name = (*it)[1];
    // Lower-casing lets "SCRIPT" and "script" match the same entry of an allowed set.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    tags.push_back({name, (*it)[2]});
  }
  return tags;
}

// The ids of the headings of html, in order.
std::vector<std::string> headingIds(const std::string& html) {
  std::vector<std::string> ids;
  // Only opening tags written exactly as <hN id="..."> match, so headings with no id or with other
  // attributes add nothing; <h2 id="help-x"> yields "help-x".
  static const std::regex id(R"re(<h[1-6] id="([^"]*)">)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator();
       ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search restarts one past each hit, so overlapping matches count: count("aaa", "aa") is 2.
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// As the cases show, ASCII letters and digits are kept in lower case; spaces, hyphens and
// underscores become separators, and each run of them becomes one hyphen with none at either end.
// Punctuation, tabs and other non-ASCII characters are dropped without separating. Trace "1.
// Scan": the dot is dropped, the space gives "-", and the result is "1-scan".
TEST(Slugify, Examples) {
  const struct {
    const char* text;
    const char* slug;
  } cases[] = {
      {"Dorvane v7 — Hilfe", "dorvane-v7-hilfe"},
      {"1. Scan", "1-scan"},
      {"2. Compare folder", "2-compare-folder"},
      {"5. Size by folder", "5-size-by-folder"},
      // Letters with diacritics are dropped, not transliterated.
      {"Löschen und Sicherheit", "lschen-und-sicherheit"},
      {"Straße", "strae"},
      {"ÄRGER", "rger"},
      // The ampersand arrives as its character reference.
      {"A &amp; B", "a-amp-b"},
      {"!?.", ""},
      {"", ""},
      // Runs of separators collapse even with dropped characters between them.
      {"--a__b -–- c--", "a-b-c"},
      {"x – y", "x-y"},
      // Lower-casing covers more than ASCII: KELVIN SIGN lowers to "k".
      {"\u212Aelvin", "kelvin"},
      {"Tab\there", "tabhere"},
      {"Zahl \u0663", "zahl"},
      {"a\xff\xfe b", "a-b"},
  };
  // Streaming the input names the failing case.
  for (const auto& c : cases) EXPECT_EQ(slugify(c.text), c.slug) << c.text;
}

// Only <h1> to <h6> opening tags with no attributes whose closing tag is on the same line get an
// id, namely "help-" plus the slug of the text with inner tags removed. The closing tag is
// rewritten to the opening tag's level, and text outside the heading is left alone.
TEST(HelpHeadingIds, RewritesOnlyOneLineHeadingsWithoutAttributes) {
  const struct {
    const char* html;
    const char* expected;
  } cases[] = {
      {"<h2>1. Scan</h2>", "<h2 id=\"help-1-scan\">1. Scan</h2>"},
      // The slug ignores tags; the content stays as it was.
      {"<h3>Use <code>hash_scan</code></h3>\n",
       "<h3 id=\"help-use-hash-scan\">Use <code>hash_scan</code></h3>\n"},
      // The closing tag takes the opening tag's level.
      {"<h2>x</h3>", "<h2 id=\"help-x\">x</h2>"},
      // Shortest match: the first closing tag ends the heading.
      {"<h1>a</h1> b </h2>", "<h1 id=\"help-a\">a</h1> b </h2>"},
      {"<h1>a</h1><h6>b</h6>", "<h1 id=\"help-a\">a</h1><h6 id=\"help-b\">b</h6>"},
      {"<h1>!?</h1>", "<h1 id=\"help-\">!?</h1>"},
      {"<h2 class=\"x\">T</h2>", "<h2 class=\"x\">T</h2>"},
      {"<h2 id=\"mine\">T</h2>", "<h2 id=\"mine\">T</h2>"},
      {"<h1>a<br />\nb</h1>", "<h1>a<br />\nb</h1>"},
      // An unclosed heading does not swallow the next line's heading.
      {"<h1>a\n<h2>b</h2>", "<h1>a\n<h2 id=\"help-b\">b</h2>"},
      {"<h7>x</h7><h0>y</h0>", "<h7>x</h7><h0>y</h0>"},
      {"<hr /><h", "<hr /><h"},
      {"<h1>", "<h1>"},
      // A "<" without ">" is not a tag and does not vanish from the slug.
      {"<h4>a < b</h4>", "<h4 id=\"help-a-b\">a < b</h4>"},
  };
  for (const auto& c : cases) EXPECT_EQ(addHeadingIds(c.html), c.expected) << c.html;
}

TEST(HelpRender, HardBreaksAndSelfClosedEmptyElements) {
  // The input has a three-line paragraph, a thematic break, an image and two task-list items. Each
  // newline inside a paragraph becomes "<br />", which gives the two breaks counted below.
  const std::string html = renderHelp(
      "Erste Zeile\nzweite Zeile\ndritte Zeile\n\n---\n\n![Bild](https://example.com/a.png)\n\n"
      "- [x] erledigt\n- [ ] offen\n");
  EXPECT_EQ(count(html, "<br />"), 2u) << html;
  EXPECT_NE(html.find("<p>Erste Zeile<br />\nzweite Zeile<br />\ndritte Zeile</p>"),
            std::string::npos)
      << html;
  size_t empty = 0;
  // Every void element must be written self-closed with " /", whatever produced it.
  for (const Tag& tag : tagsOf(html)) {
    if (tag.name == "br" || tag.name == "hr" || tag.name == "img" || tag.name == "input") {
      ++empty;
      EXPECT_TRUE(tag.attrs.ends_with(" /")) << tag.name << tag.attrs;
    }
  }
  EXPECT_EQ(empty, 6u) << html;  // two breaks, the rule, the image, two check boxes
}

TEST(HelpRender, GithubExtensions) {
  const std::string html = renderHelp(
      "| Element | Beschreibung |\n| --- | --- |\n| Scan | füllt die Datenbank |\n\n"
      "~~alt~~ und www.example.com\n");
  EXPECT_NE(html.find("<th>Element</th>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td>füllt die Datenbank</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<del>alt</del>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"http://www.example.com\">www.example.com</a>"), std::string::npos)
      << html;
}

TEST(HelpRender, HeadingIds) {
  // "A & B" slugs to "a-amp-b" because the ampersand is escaped before ids are added. Both
  // "Gleich" headings get the same id, with no suffix. Code spans and emphasis tags are stripped
  // before slugging, and the two-line setext heading is left without an id.
  const std::string html = renderHelp(
      "# A & B\n\n## Gleich\n\n## Gleich\n\n### !!!\n\nZwei\nZeilen\n=====\n\n"
      "## Mit `code_wort` und *Betonung*\n");
  EXPECT_EQ(headingIds(html),
            (std::vector<std::string>{"help-a-amp-b", "help-gleich", "help-gleich", "help-",
                                      "help-mit-code-wort-und-betonung"}))
      << html;
  // The two-line heading is there, only without an id.
  EXPECT_NE(html.find("<h1>Zwei<br />\nZeilen</h1>"), std::string::npos) << html;
}

// Hostile help files: nothing of them may become markup, a live link or a
// loaded address. Link texts stay readable.
TEST(HelpRender, RawHtmlAndUnsafeAddressesAreNeutralised) {
  // Each case smuggles markup or a script-capable address through raw HTML, event attributes,
  // inline links, angle autolinks, reference definitions, images, nested image links or
  // entity-encoded scheme letters.
  const char* cases[] = {
      "<script>alert(1)</script>\n",
      "Text <script>alert(1)</script> mehr\n",
      "Bild <img src=x onerror=alert(1)> hier\n",
      "<img src=x onerror=alert(1)>\n",
      "<iframe src=\"https://example.com\"></iframe>\n",
      "<a href=\"javascript:alert(1)\">klick</a>\n",
      "<div onclick=\"alert(1)\">\n\n**fett**\n\n</div>\n",
      "| Element | Beschreibung |\n| --- | --- |\n| <b onmouseover=alert(1)>x</b> | "
      "<svg/onload=alert(1)> |\n",
      "[klick](javascript:alert(1))\n",
      "[klick](JaVaScRiPt:alert(1))\n",
      "[klick](<javascript:alert(1)>)\n",
      "[klick](java&#x09;script:alert(1))\n",
      "[klick](&#106;avascript:alert(1))\n",
      "[klick](vbscript:msgbox(1))\n",
      "[klick](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)\n",
      "[klick](data:image/png;base64,AAAA)\n",
      "[klick](file:///etc/passwd)\n",
      "<javascript:alert(1)>\n",
      "<data:text/html,<script>alert(1)</script>>\n",
      "[klick][ref]\n\n[ref]: javascript:alert(1)\n",
      "[klick]\n\n[klick]: vbscript:msgbox(1) \"Titel\"\n",
      "![klick](javascript:alert(1))\n",
      "![klick](data:image/svg+xml;base64,PHN2Zy8+)\n",
      "![klick][bild]\n\n[bild]: data:text/html,x\n",
      "[![klick](javascript:a)](javascript:b)\n",
  };
  // This set holds no "a", "img", "input" or h4 to h6. Combined with the "=" check below, no tag
  // may keep any attribute, so no href, src or event handler survives in these cases.
  const std::set<std::string> allowed = {
      "p",    "/p",     "br",      "h1",         "/h1",        "h2",    "/h2",    "h3",
      "/h3",  "strong", "/strong", "em",         "/em",        "code",  "/code",  "pre",
      "/pre", "table",  "/table",  "thead",      "/thead",     "tbody", "/tbody", "tr",
      "/tr",  "th",     "/th",     "td",         "/td",        "ul",    "/ul",    "li",
      "/li",  "del",    "/del",    "blockquote", "/blockquote"};
  for (const char* markdown : cases) {
    const std::string html = renderHelp(markdown);
    for (const Tag& tag : tagsOf(html)) {
      EXPECT_TRUE(allowed.contains(tag.name)) << markdown << "\n -> " << html;
      EXPECT_EQ(tag.attrs.find('='), std::string::npos) << markdown << "\n -> " << html;
    }
    // Dropping a link must keep its text readable.
    if (std::string_view(markdown).find("klick") != std::string_view::npos) {
      EXPECT_NE(html.find("klick"), std::string::npos) << markdown << "\n -> " << html;
    }
  }
}

// The guard against unsafe addresses must leave ordinary ones alone.
TEST(HelpRender, SafeAddressesStayLive) {
  // Scheme letters may be upper case; mailto, fragment-only, relative and reference-defined
  // addresses stay live. A data:image/png address is kept as an image src, while the same address
  // as a link target is refused in the test above.
  const struct {
    const char* markdown;
    const char* expected;
  } cases[] = {
      {"[Web](https://example.com/a?b=c)", "<a href=\"https://example.com/a?b=c\">Web</a>"},
      {"[Web](HTTP://example.com)", "<a href=\"HTTP://example.com\">Web</a>"},
      {"<https://example.com>", "<a href=\"https://example.com\">https://example.com</a>"},
      {"[Mail](mailto:a@example.com)", "<a href=\"mailto:a@example.com\">Mail</a>"},
      {"a@example.com", "<a href=\"mailto:a@example.com\">a@example.com</a>"},
      {"[Oben](#help-1-scan)", "<a href=\"#help-1-scan\">Oben</a>"},
      {"[Datei](anleitung.html)", "<a href=\"anleitung.html\">Datei</a>"},
      {"[x][r]\n\n[r]: https://example.com/r", "<a href=\"https://example.com/r\">x</a>"},
      {"![Logo](data:image/png;base64,AAAA)",
       "<img src=\"data:image/png;base64,AAAA\" alt=\"Logo\" />"},
  };
  for (const auto& c : cases) {
    // The second render only feeds the failure message.
    EXPECT_NE(renderHelp(c.markdown).find(c.expected), std::string::npos)
        << c.markdown << "\n -> " << renderHelp(c.markdown);
  }
}

// Each byte that cannot start or continue a valid sequence becomes one U+FFFD. The overlong pair
// gives two and the encoded surrogate gives three; a lone lead byte at the end gives one. Valid
// two-, three- and four-byte characters pass unchanged.
TEST(HelpRender, InvalidUtf8BecomesReplacementCharacters) {
  const struct {
    const char* text;
    const char* valid;
  } cases[] = {
      {"a\xff"
       "b",
       "a\uFFFDb"},
      {"\xc3", "\uFFFD"},                      // cut off at the end
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong "/"
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"ä€\U0001F600", "ä€\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(toValidUtf8(c.text), c.valid) << c.text;

  // The raw source bytes are not valid UTF-8; the rendered page must still be valid. The two bad
  // bytes in the heading show as two U+FFFD and are dropped by the slug, giving "help-gre".
  const std::string html = renderHelp(
      "# Gr\xfc\xdf"
      "e\n\nL\xf6schen \xe4\n");
  EXPECT_EQ(toValidUtf8(html), html);
  EXPECT_NE(html.find("<h1 id=\"help-gre\">Gr\uFFFD\uFFFDe</h1>"), std::string::npos) << html;
}

TEST(HelpRender, FallbackPageEscapesTheSource) {
  // All five of < > & " ' are escaped inside the pre block, as the expected text shows.
  EXPECT_EQ(fallbackPage("<script>&\"'"),
            "<h2>Help</h2><p>Error parsing markdown</p><pre>&lt;script&gt;&amp;&quot;&#39;</pre>");
}

TEST(HelpGuide, HeadingIds) {
  // Pins every heading id of the built-in guide in order, so renaming a guide heading changes this
  // list; diacritics are dropped, as in "help-lschen-und-sicherheit".
  EXPECT_EQ(
      headingIds(renderHelp(builtinGuide())),
      (std::vector<std::string>{"help-dorvane-v7-hilfe", "help-1-scan", "help-2-compare-folder",
                                "help-3-db-duplicates", "help-similar-images", "help-4-search",
                                "help-5-size-by-folder",
                                "help-6-info", "help-7-config", "help-lschen-und-sicherheit",
                                "help-gruppen-besttigen", "help-quarantne"}));
}

// Hard breaks make every source line end a visible line, so a paragraph
// wrapped in the source would show ragged breaks; and every table explains
// its rows in the same two columns.
TEST(HelpGuide, ParagraphsAreSingleLinesAndTablesHaveTheTwoColumns) {
  const std::string html = renderHelp(builtinGuide());
  EXPECT_EQ(count(html, "<br />"), 0u);
  EXPECT_EQ(count(html, "raw HTML omitted"), 0u);
  const size_t tables = count(html, "<table>");
  // The guide must have at least five tables. The header count must equal the table count, so each
  // table has exactly the Element/Beschreibung header row.
  EXPECT_GE(tables, 5u);
  EXPECT_EQ(count(html, "<thead>\n<tr>\n<th>Element</th>\n<th>Beschreibung</th>\n</tr>\n</thead>"),
            tables);
}

class HelpLoad : public ::testing::Test {
 protected:
  TempDir dir;
  // Rendered once per test as the expected result of every fallback.
  const std::string builtin = renderHelp(builtinGuide());
};

TEST_F(HelpLoad, ReplacementFileBesideTheExecutableWins) {
  // The replacement name swaps the executable's last extension for ".md", or appends ".md" when
  // there is none: "dorvane.portable.bin" looks for "dorvane.portable.md".
  const struct {
    const char* exe;
    const char* md;
  } cases[] = {
      {"Dorvane.exe", "Dorvane.md"},
      {"dorvane", "dorvane.md"},
      {"dorvane.portable.bin", "dorvane.portable.md"},
  };
  for (const auto& c : cases) {
    const std::string md = dir.write(c.md, "# Eigene Hilfe\n\nText\n");
    EXPECT_EQ(loadHelp(dir.file(c.exe)),
              "<h1 id=\"help-eigene-hilfe\">Eigene Hilfe</h1>\n<p>Text</p>\n")
        << c.exe;
    std::filesystem::remove(md);
    // After the file is removed the same call returns the guide, so the replacement is looked up
    // on each call.
    EXPECT_EQ(loadHelp(dir.file(c.exe)), builtin) << c.exe;
  }
}

TEST_F(HelpLoad, UnreadableReplacementFallsBackSilently) {
  // A folder under the replacement's name cannot be read as a file. This case, an executable in a
  // missing folder and an empty path all end in the built-in guide.
  std::filesystem::create_directory(dir.file("Dorvane.md"));
  EXPECT_EQ(loadHelp(dir.file("Dorvane.exe")), builtin);
  EXPECT_EQ(loadHelp(dir.file("missing/Dorvane.exe")), builtin);
  EXPECT_EQ(loadHelp(""), builtin);
}

TEST_F(HelpLoad, OddReplacementFilesRenderSafely) {
  dir.write("Leer.md", "");
  // An empty replacement is used as it is and renders an empty page; it does not fall back.
  EXPECT_EQ(loadHelp(dir.file("Leer")), "");

  // The invalid bytes and the NUL byte must still render to valid UTF-8 with the heading intact.
  dir.write("Bytes.md", std::string("# Hilfe\n\n\xff\xfe") + '\0' + " Text\n");
  const std::string bytes = loadHelp(dir.file("Bytes"));
  EXPECT_EQ(toValidUtf8(bytes), bytes);
  EXPECT_NE(bytes.find("<h1 id=\"help-hilfe\">Hilfe</h1>"), std::string::npos) << bytes;

  // A replacement file gets the same neutralising of raw HTML and unsafe links as any other
  // source.
  dir.write("Html.md", "<script>alert(1)</script>\n\n[x](javascript:alert(1))\n");
  const std::string html = loadHelp(dir.file("Html"));
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_EQ(html.find("<a "), std::string::npos) << html;
}

}  // namespace
}  // namespace dorvane::help
