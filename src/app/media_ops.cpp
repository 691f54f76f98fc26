// Thumbnails and previews for the page: the path check (which files a caller
// may see), the disk cache, and the decode pool that keeps decoding off the
// bridge's threads.
#include <filesystem>
#include <map>
#include <set>

#include "app/app.h"
#include "base/base64.h"
#include "base/log.h"
#include "media/pool.h"
#include "media/thumb_cache.h"
#include "platform/paths.h"
#include "safedelete/remove.h"

namespace dorvane {

struct MediaState {
  // Two decoders: one picture at a time per core of a small machine, and a
  // hostile file can hold at most one of them until its deadline.
  media::DecodePool pool{2, 64};
  media::ThumbCache cache;
  std::mutex mu;
  std::set<std::string> roots;                        // mu
  std::map<std::string, std::stop_source> tickets;    // mu
  MediaState(std::string folder, int64_t bytes) : cache(std::move(folder), bytes) {}
};

namespace {
namespace sfs = std::filesystem;

// How long a call waits for its picture; a thumbnail is small, a preview may
// be a large raw file.
constexpr auto kThumbDeadline = std::chrono::seconds(10);
constexpr auto kPreviewDeadline = std::chrono::seconds(20);

sfs::path fsPath(const std::string& utf8) { return sfs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string utf8Of(const sfs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

bool hasDotDot(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The real location of path with every link resolved, or empty.
std::string realOf(const std::string& path) {
  std::error_code ec;
  const sfs::path real = sfs::canonical(fsPath(path), ec);
  return ec ? std::string() : utf8Of(real);
}

// Metadata texts need not be UTF-8; the cache keeps them readable.
std::string textOf(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void App::allowMediaRoot(const std::string& folder) {
  std::call_once(mediaOnce, [this] {
    const auto snapshot = conf();
    const int64_t mb = snapshot ? snapshot->ThumbnailCacheMB : kDefaultThumbnailCacheMB;
    media_ = std::make_shared<MediaState>(thumbnailFolder(), mb * 1024 * 1024);
  });
  if (folder.empty()) return;
  const std::lock_guard lock(media_->mu);
  media_->roots.insert(folder);
}

Result<media::MediaAnswer> App::GetThumbnail(const std::string& path, const std::string& ticket) {
  return mediaOf(path, media::kThumbSide, ticket);
}

Result<media::MediaAnswer> App::GetPreview(const std::string& path, int64_t side,
                                           const std::string& ticket) {
  return mediaOf(path, static_cast<int>(std::clamp<int64_t>(side, media::kThumbSide, media::kMaxPreviewSide)),
                 ticket);
}

void App::CancelMedia(const std::vector<std::string>& tickets) {
  allowMediaRoot({});
  const std::lock_guard lock(media_->mu);
  for (const auto& t : tickets) {
    if (auto it = media_->tickets.find(t); it != media_->tickets.end()) it->second.request_stop();
  }
}

Result<media::MediaAnswer> App::mediaOf(const std::string& path, int side,
                                        const std::string& ticket) {
  const auto snapshot = conf();
  const Config config = snapshot ? *snapshot : DefaultConfig();
  allowMediaRoot(config.ScanRoot);
  allowMediaRoot(rootOfIndex(defaultDBPath(config)));
  MediaState& m = *media_;
  m.cache.setLimit(config.ThumbnailCacheMB * 1024 * 1024);

  if (path.empty() || path.find('\0') != std::string::npos) {
    return Err(ErrorCode::Refused, "Preview refused: no file named");
  }
  if (hasDotDot(path)) return Err(ErrorCode::Refused, "Preview refused: the path goes up with ..");
  if (!fsPath(path).is_absolute()) return Err(ErrorCode::Refused, "Preview refused: the path is not absolute");
  FileSystem& fs = fileSystem();
  const auto info = fs.info(path);
  if (!info) return Err(ErrorCode::NotFound, "Preview: " + info.error());
  if (info->isSymlink) return Err(ErrorCode::Refused, "Preview refused: the path is a link");
  if (info->isDirectory) return Err(ErrorCode::Refused, "Preview refused: the path is a folder");
  // Every link on the way resolved: a folder link inside a root may not lead out of it.
  const std::string real = realOf(path);
  bool inside = false;
  // The cache never writes into a folder the program scans: its files would
  // turn up in the index and in the duplicate groups.
  bool cacheOk = !m.cache.folder().empty();
  {
    const std::lock_guard lock(m.mu);
    for (const auto& root : m.roots) {
      const std::string realRoot = realOf(root);
      if (!real.empty() && !realRoot.empty() && paths::within(real, realRoot)) inside = true;
      if (paths::within(m.cache.folder(), root) ||
          (!realRoot.empty() && paths::within(m.cache.folder(), realRoot))) {
        cacheOk = false;
      }
    }
  }
  if (!inside) {
    return Err(ErrorCode::Refused, "Preview refused: the file lies outside the scanned and compared folders");
  }

  media::MediaAnswer answer;
  answer.Path = path;
  const media::ThumbCache::Key key{real, info->size, info->mtimeSec,
                                   info->id ? info->id->device : 0, info->id ? info->id->inode : 0, side};
  // A cache entry: the facts as JSON, a NUL, then the JPEG (or "!" and the
  // reason the file cannot be shown, so that a hostile file is decoded once).
  std::optional<std::string> entry;
  if (cacheOk && media::kindOf(real) != media::Kind::Other) entry = m.cache.get(key);
  media::Rendering made;
  std::string failure;
  bool fromCache = false;
  if (entry) {
    const size_t nul = entry->find('\0');
    auto facts = nul == std::string::npos ? Result<nlohmann::json>(Err("bad entry"))
                                          : Result<nlohmann::json>(nlohmann::json::parse(
                                                entry->substr(0, nul), nullptr, false));
    if (facts && !facts->is_discarded()) {
      try {
        made.facts = facts->get<media::Facts>();
        const std::string rest = entry->substr(nul + 1);
        if (!rest.empty() && rest[0] == '!') {
          failure = rest.substr(1);
        } else {
          made.jpeg = rest;
          made.width = static_cast<int>(facts->value("PictureWidth", 0));
          made.height = static_cast<int>(facts->value("PictureHeight", 0));
        }
        fromCache = true;
      } catch (const nlohmann::json::exception&) {
      }
    }
  }
  if (!fromCache) {
    std::stop_source stop;
    if (!ticket.empty()) {
      const std::lock_guard lock(m.mu);
      m.tickets[ticket] = stop;
    }
    auto rendered = m.pool.run([real, side](std::stop_token t) { return media::render(real, side, t); },
                               stop, side == media::kThumbSide ? kThumbDeadline : kPreviewDeadline);
    if (!ticket.empty()) {
      const std::lock_guard lock(m.mu);
      m.tickets.erase(ticket);
    }
    if (!rendered && rendered.error().code() == ErrorCode::Stopped) {
      // An answer, not a failure: the page asks again when the row comes back.
      answer.Kind = "stopped";
      answer.Error = "Preview cancelled";
      return answer;
    }
    nlohmann::json facts;
    if (rendered) {
      made = std::move(*rendered);
      facts = made.facts;
      facts["PictureWidth"] = made.width;
      facts["PictureHeight"] = made.height;
      if (cacheOk) m.cache.put(key, textOf(facts) + '\0' + made.jpeg);
    } else {
      failure = rendered.error();
      made.facts.Kind = media::kindOf(real) == media::Kind::Video ? "video" : "image";
      // Only the file's own fault is kept; a busy pool or a slow disk may not be next time.
      if (cacheOk && failure.find("too long") == std::string::npos &&
          failure.find("too many") == std::string::npos) {
        m.cache.put(key, textOf(made.facts) + '\0' + "!" + failure);
      }
    }
  }
  answer.Facts = made.facts;
  answer.Facts.Size = info->size;
  answer.Facts.ModTime = info->mtimeSec;
  if (!failure.empty()) {
    answer.Kind = "failed";
    answer.Error = "cannot preview: " + failure;
  } else if (!made.jpeg.empty()) {
    answer.Data = "data:image/jpeg;base64," + base64Encode(made.jpeg);
    answer.Width = made.width;
    answer.Height = made.height;
  }
  return answer;
}

}  // namespace dorvane
