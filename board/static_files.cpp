/*
 * Answers requests for files under one root directory out of a memory cache. A request's path is
 * first turned into a path below the root, then looked up or read from disk together with its gzip
 * form, tag and date, and last matched against the client's conditional headers to choose between
 * 304 and a body. The cache map is the one thing requests share; its mutex is held for the lookup
 * and the insertion, and entries are not changed once stored.
 */
#include "board/static_files.hpp"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>

namespace ferundo::board {
namespace {

namespace fs = std::filesystem;

// Larger files are not kept in memory (the page has none).
constexpr std::uintmax_t MAX_FILE = 64u << 20;

std::string typeOf(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".data", "application/octet-stream"},
        {".map", "application/json"},
    };
    const auto found = types.find(path.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

bool compressible(const std::string& type) {
    return type.starts_with("text/") || type.find("json") != std::string::npos || type == "application/wasm" ||
           type == "image/svg+xml" || type == "application/octet-stream" || type == "font/ttf";
}

// Returns an empty string on failure, which load takes as having no gzip form, so the file is then
// served plain.
std::string gzip(const std::string& data) {
    z_stream stream{};
    // 15 + 16: a gzip wrapper rather than zlib's own.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound gives room for the worst case, so that one deflate call with Z_FINISH can end
    // the stream; other results than Z_STREAM_END count as failure.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

std::string httpDate(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc));
}

// The request's path as a file under the root, or nothing: no "..", no
// hidden files, nothing that is not plainly a name.
std::optional<fs::path> within(const fs::path& root, const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
        path.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    fs::path file = root;
    std::istringstream parts(path.substr(1));
    for (std::string part; std::getline(parts, part, '/');) {
        // Doubled slashes collapse: "/a//b.js" becomes a/b.js under the root. Parts are split at
        // '/', so none is an absolute path that would replace the root in the append below.
        if (part.empty()) continue;
        if (part.front() == '.') return std::nullopt;
        file /= part;
    }
    // "/" gives index.html in the root, and "/docs/" gives docs/index.html.
    if (path.back() == '/') file /= "index.html";
    return file;
}

}  // namespace

bool acceptsGzip(const std::string& accept_encoding) {
    std::istringstream items(accept_encoding);
    for (std::string item; std::getline(items, item, ',');) {
        std::string lowered;
        for (const char c : item) {
            if (c != ' ' && c != '\t') lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const std::size_t semi = lowered.find(';');
        const std::string coding = lowered.substr(0, semi);
        if (coding != "gzip" && coding != "*") continue;
        if (semi == std::string::npos) return true;
        const std::size_t q = lowered.find("q=", semi);
        if (q == std::string::npos) return true;
        const std::string weight = lowered.substr(q + 2);
        // q=0, q=0.0, q=0.000: refused; any other weight allows it.
        if (weight.find_first_not_of("0.") != std::string::npos) return true;
        // A refusal of gzip by name is final, but a refused "*" lets the loop go on: "*;q=0, gzip"
        // still accepts gzip.
        if (coding == "gzip") return false;
    }
    return false;
}

std::shared_ptr<const StaticFiles::File> StaticFiles::load(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return nullptr;
    const auto modified = fs::last_write_time(path, error);
    const auto size = fs::file_size(path, error);
    if (error || size > MAX_FILE) return nullptr;
    {
        // The lock ends with this block, so reading and compressing hold up no other request. Two
        // requests may then load the same file at once; the later insertion replaces the earlier,
        // and both answers stay valid through their shared pointers.
        const std::lock_guard lock(mutex_);
        const auto found = files_.find(path);
        if (found != files_.end() && found->second->modified == modified && found->second->size == size) {
            return found->second;
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return nullptr;
    auto file = std::make_shared<File>();
    file->modified = modified;
    file->size = size;
    file->plain = std::make_shared<const std::string>(text.str());
    file->type = typeOf(path);
    if (compressible(file->type) && file->plain->size() > 256) {
        std::string packed = gzip(*file->plain);
        if (!packed.empty() && packed.size() < file->plain->size()) {
            file->gzip = std::make_shared<const std::string>(std::move(packed));
        }
    }
    // The tag is built from the same size and time that decide whether a cached entry is current,
    // so a reload after either changes gives a new tag.
    const auto since = modified.time_since_epoch().count();
    std::ostringstream etag;
    etag << '"' << std::hex << size << '-' << since << '"';
    file->etag = etag.str();
    const auto system = std::chrono::file_clock::to_sys(modified);
    file->last_modified = httpDate(std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system)));
    const std::lock_guard lock(mutex_);
    files_[path] = file;
    return file;
}

bool StaticFiles::serve(const Request& request, Response& response) {
    const auto path = within(root_, request.path);
    if (!path) return false;
    const auto file = load(*path);
    if (!file) return false;
    const bool versioned = request.has_param("v");
    response.set_header("Cache-Control", versioned ? "public, max-age=31536000, immutable" : "no-cache");
    response.set_header("Last-Modified", file->last_modified);
    if (file->gzip) response.set_header("Vary", "Accept-Encoding");
    const bool packed = file->gzip && acceptsGzip(request.header("accept-encoding"));
    // The two forms are two representations: each its own tag.
    const std::string etag = packed ? file->etag.substr(0, file->etag.size() - 1) + "-gz\"" : file->etag;
    response.set_header("ETag", etag);
    const std::string match = request.header("if-none-match");
    // If-None-Match, when sent, decides alone. The search finds the tag within a list or behind a
    // W/ prefix, and the quotes are part of it, so "1f-5" is not found in "1f-5-gz".
    // If-Modified-Since must be the very text sent as Last-Modified; a later date does not match.
    if (!match.empty() ? (match == "*" || match.find(etag) != std::string::npos)
                       : request.header("if-modified-since") == file->last_modified) {
        response.status = 304;
        return true;
    }
    response.status = 200;
    response.set_header("Content-Type", file->type);
    if (packed) response.set_header("Content-Encoding", "gzip");
    // The response gets the cached string's pointer, not a copy, so the body outlives a
    // replacement of the cache entry.
    response.shared = packed ? file->gzip : file->plain;
    return true;
}

}  // namespace ferundo::board
