#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "board/http_server.hpp"

namespace ferundo::board {

// The page's files: each read once and kept with its gzip form while it is
// unchanged on disk. A `?v=` file never changes under its name (immutable);
// the rest, index.html and sw.js among them, are revalidated by their ETag.
class StaticFiles {
public:
    explicit StaticFiles(std::filesystem::path root) : root_(std::move(root)) {}

    // False when there is no such file: the caller answers 404.
    bool serve(const Request& request, Response& response);

private:
    struct File {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        std::shared_ptr<const std::string> plain, gzip;  // gzip empty when it does not pay
        std::string etag, last_modified, type;
    };
    std::shared_ptr<const File> load(const std::filesystem::path& path);

    std::filesystem::path root_;
    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<const File>> files_;
};

// Whether an Accept-Encoding header allows gzip (present, and not q=0).
bool acceptsGzip(const std::string& accept_encoding);

}  // namespace ferundo::board
