#include "help/help.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/unicode.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "base/embedded.h"

namespace dorvane::help {
namespace {

constexpr std::array<const char*, 4> kExtensions = {"table", "strikethrough", "tasklist",
                                                    "autolink"};

// cmark-gfm keeps the special-character table of its extensions in global
// state that every parse writes, so parses must not overlap.
std::mutex& cmarkMutex() {
  static std::mutex mu;
  return mu;
}

bool isAsciiAlpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// The scheme of url as a browser reads it (leading controls and spaces
// skipped, tabs and line ends ignored), lower-cased; empty for a relative
// address.
std::string schemeOf(std::string_view url) {
  size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    const bool ok = scheme.empty()
                        ? isAsciiAlpha(c)
                        : (isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.');
    if (!ok) return "";
    scheme += asciiLower(c);
  }
  return "";
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLower(s[i]) != prefix[i]) return false;
  }
  return true;
}

// Links may lead to the web or to mail; images may also be inline raster
// data, which cannot run script. Everything else (javascript:, vbscript:,
// data: documents, file:, ...) is refused.
bool isSafeUrl(std::string_view url, bool image) {
  const std::string scheme = schemeOf(url);
  if (scheme.empty() || scheme == "http" || scheme == "https") return true;
  if (!image) return scheme == "mailto";
  if (scheme != "data") return false;
  const size_t colon = url.find(':');
  const std::string_view rest = url.substr(colon + 1);
  for (std::string_view type : {"image/png", "image/gif", "image/jpeg", "image/webp"}) {
    if (startsWithNoCase(rest, type)) return true;
  }
  return false;
}

// Replaces every link and image with an unsafe address by its content, so its
// text stays readable but nothing can be clicked or loaded. (cmark's own safe
// mode would leave a live link with an empty address, which reloads the page.)
void unwrapUnsafeLinks(cmark_node* document) {
  std::vector<cmark_node*> unsafe;
  cmark_iter* iter = cmark_iter_new(document);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    const cmark_node_type type = cmark_node_get_type(node);
    if (type != CMARK_NODE_LINK && type != CMARK_NODE_IMAGE) continue;
    const char* url = cmark_node_get_url(node);
    if (!isSafeUrl(url ? url : "", type == CMARK_NODE_IMAGE)) unsafe.push_back(node);
  }
  cmark_iter_free(iter);
  // Pre-order: an outer link is unwrapped before an image inside it, which
  // moves the image but keeps it alive for its own turn.
  for (cmark_node* node : unsafe) {
    while (cmark_node* child = cmark_node_first_child(node)) cmark_node_insert_before(node, child);
    cmark_node_free(node);  // also unlinks it
  }
}

struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

// The rendered HTML, or nothing when cmark fails.
std::optional<std::string> renderMarkdown(std::string_view markdown) {
  static std::once_flag registered;
  std::call_once(registered, cmark_gfm_core_extensions_ensure_registered);
  const std::lock_guard lock(cmarkMutex());

  // Raw HTML stays suppressed because CMARK_OPT_UNSAFE is not set.
  const int options = CMARK_OPT_DEFAULT | CMARK_OPT_HARDBREAKS;
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(options));
  if (!parser) return std::nullopt;
  for (const char* name : kExtensions) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    if (!ext || !cmark_parser_attach_syntax_extension(parser.get(), ext)) return std::nullopt;
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
  if (!document) return std::nullopt;
  unwrapUnsafeLinks(document.get());
  cmark_mem* mem = cmark_get_default_mem_allocator();
  char* html = cmark_render_html_with_mem(document.get(), options,
                                          cmark_parser_get_syntax_extensions(parser.get()), mem);
  if (!html) return std::nullopt;
  std::string out(html);
  mem->free(html);
  return out;
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// text with every tag ("<" up to the next ">") removed; a "<" without a
// closing ">" stays.
std::string stripTags(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '<') {
      const size_t close = text.find('>', i + 1);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

bool isLevelDigit(char c) { return c >= '1' && c <= '6'; }

// Where the first "</hN>" lies in html[from, to), or npos.
size_t findClosingHeading(std::string_view html, size_t from, size_t to) {
  for (size_t j = html.find("</h", from); j != std::string_view::npos && j + 5 <= to;
       j = html.find("</h", j + 1)) {
    if (isLevelDigit(html[j + 3]) && html[j + 4] == '>') return j;
  }
  return std::string_view::npos;
}

}  // namespace

std::string slugify(std::string_view text) {
  std::string slug;
  bool separator = false;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = unicode::simpleLower(unicode::decodeNext(text, i));
    if (c == ' ' || c == '-' || c == '_') {
      if (!separator) slug += '-';
      separator = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
      separator = false;
    }
  }
  const size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::string addHeadingIds(std::string_view html) {
  std::string out;
  out.reserve(html.size() + 256);
  size_t copied = 0;
  size_t pos = 0;
  while ((pos = html.find("<h", pos)) != std::string_view::npos) {
    if (pos + 4 > html.size() || !isLevelDigit(html[pos + 2]) || html[pos + 3] != '>') {
      pos += 2;
      continue;
    }
    const size_t contentStart = pos + 4;
    const size_t lineEnd = std::min(html.find('\n', contentStart), html.size());
    const size_t close = findClosingHeading(html, contentStart, lineEnd);
    if (close == std::string_view::npos) {
      // Any later opening tag on this line would search the same rest of it.
      pos = lineEnd;
      continue;
    }
    const char level = html[pos + 2];
    const std::string_view content = html.substr(contentStart, close - contentStart);
    out.append(html.substr(copied, pos - copied));
    out += "<h";
    out += level;
    out += " id=\"help-" + slugify(stripTags(content)) + "\">";
    out.append(content);
    out += "</h";
    out += level;
    out += '>';
    pos = copied = close + 5;
  }
  out.append(html.substr(copied));
  return out;
}

std::string fallbackPage(std::string_view markdown) {
  return "<h2>Help</h2><p>Error parsing markdown</p><pre>" + escapeHtml(markdown) + "</pre>";
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t c = unicode::decodeNext(text, i);
    // decodeNext answers a byte that starts no valid sequence with a lone
    // surrogate, which valid UTF-8 can never yield.
    if (c >= 0xD800 && c <= 0xDFFF) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string renderHelp(std::string_view markdown) {
  const std::string source = toValidUtf8(markdown);
  const std::optional<std::string> html = renderMarkdown(source);
  if (!html) return fallbackPage(source);
  return addHeadingIds(*html);
}

std::string_view builtinGuide() { return embedded::guide_md(); }

std::string loadHelp(const std::string& exePath) {
  if (!exePath.empty()) {
    if (const Result<std::string> text =
            platform::readFile(paths::siblingWithExtension(exePath, ".md"));
        text) {
      return renderHelp(*text);
    }
  }
  return renderHelp(builtinGuide());
}

}  // namespace dorvane::help
