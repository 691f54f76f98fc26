// The Help tab's content: Markdown (the built-in German guide, or a file beside
// the executable that replaces it) rendered to safe HTML whose headings carry
// stable anchor ids. Pure functions apart from loadHelp's file read; safe from
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace dorvane::help {

// The anchor slug of a heading text: lower-cased, spaces, hyphens and
// underscores become single hyphens, ASCII letters and digits are kept, every
// other character is dropped, hyphens at either end are removed.
//   slugify("Löschen und Sicherheit") == "lschen-und-sicherheit"
//   slugify("A &amp; B") == "a-amp-b"
std::string slugify(std::string_view text);

// Gives every one-line, attribute-free heading element of html the id
// "help-" + the slug of its text without tags:
//   <h2>1. Scan</h2>  ->  <h2 id="help-1-scan">1. Scan</h2>
// Headings with attributes or spanning a line end stay as they are.
std::string addHeadingIds(std::string_view html);

// The page shown when the Markdown cannot be rendered: a heading, a sentence
// and the source, escaped, in a preformatted block.
std::string fallbackPage(std::string_view markdown);

// Every invalid UTF-8 sequence of text replaced by U+FFFD, so that everything
// derived from it is valid UTF-8.
std::string toValidUtf8(std::string_view text);

// Markdown to HTML with the GitHub extensions (tables, strikethrough, task
// lists, automatic links), a line end inside a paragraph as <br />, self-closed
// empty elements, no raw HTML and no link or image with an unsafe address,
// then heading ids. Never fails: a rendering error gives fallbackPage.
std::string renderHelp(std::string_view markdown);

// The built-in guide (help/guide.md, embedded at build time).
std::string_view builtinGuide();

// The help HTML for the executable at exePath: the Markdown file beside it
// named like it with ".md" in place of its last extension when that file can
// be read, else the built-in guide. An empty exePath means the built-in guide.
std::string loadHelp(const std::string& exePath);

}  // namespace dorvane::help
