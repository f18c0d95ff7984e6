/*
 * Finds, fetches and installs signed releases over HTTPS with libcurl. check fills each configured
 * endpoint template, fetches a JSON manifest capped at 1 MiB and yields a Release only when its
 * version is newer than the running one. download fetches that release's file, capped at 1 GiB,
 * reporting progress through the caller's callbacks, and returns it only after its minisign
 * signature verifies against the configured key. install writes the bytes beside the target and
 * renames them over it.
 */
#include "webshell/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "webshell/context.hpp"
#include "webshell/minisign.hpp"

namespace webshell {
namespace {

constexpr std::size_t kManifestLimit = 1 << 20;
constexpr std::size_t kReleaseLimit = std::size_t{1} << 30;

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Per-request state for on_data: the body so far, its byte cap and the optional progress
// callbacks.
struct Transfer {
    std::vector<std::uint8_t> body;
    std::size_t limit = 0;
    const DownloadProgress* progress = nullptr;
    bool started = false;
    CURL* curl = nullptr;

    // Reports Started at most once, at the first chunk or after the transfer, passing the content
    // length when the server sent one (curl gives -1 otherwise).
    void start() {
        if (started || progress == nullptr) return;
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (progress->started) progress->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    // With the 1 MiB cap, a 4096-byte chunk arriving at 1048000 bytes makes 1052096 and is
    // refused; curl then ends with CURLE_WRITE_ERROR, which https_get reports as too large.
    if (t->body.size() + n > t->limit) return 0;  // refuses the rest: the transfer fails
    t->start();
    t->body.insert(t->body.end(), data, data + n);
    if (t->progress != nullptr && t->progress->chunk) t->progress->chunk(n);
    return n;
}

std::string substitute(std::string text, const std::string& from, const std::string& to) {
    // Searching resumes after the inserted text, so a replacement containing the placeholder is
    // not replaced again; "a/{{arch}}/{{arch}}" with "x64" gives "a/x64/x64".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct Response {
    long status = 0;
    std::vector<std::uint8_t> body;
};

Response https_get(const std::string& url, const CheckOptions& options, const UpdaterSettings& settings, std::size_t limit,
                   const DownloadProgress* progress) {
    // A function-local static, so concurrent background calls initialise libcurl only once.
    static CurlGlobal global;
    // Only the start address is checked here; the protocol options below keep redirects on HTTPS
    // too.
    if (!url.starts_with("https://")) throw UpdateError(fmt::format("refusing an address that is not HTTPS: {}", url));
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw UpdateError("cannot start an HTTP transfer");
    Transfer t;
    t.limit = limit;
    t.progress = progress;
    t.curl = curl;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json, application/octet-stream");
    for (const auto& [name, value] : options.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, ("quorvane-updater/" + settings.current_version).c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // NOSIGNAL keeps curl from using signals for timeouts, as transfers run on background threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Without a timeout only the 30-second connect limit and the stall limit bound the request.
    if (options.timeout_ms) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(*options.timeout_ms));
    // A stalled download ends instead of hanging for ever.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (options.proxy && !options.proxy->empty()) curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy->c_str());
    if (!settings.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
    CURLcode rc = curl_easy_perform(curl);
    Response r;
    // The status is read before cleanup frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        if (rc == CURLE_WRITE_ERROR) throw UpdateError(fmt::format("the answer of {} is larger than {} bytes", url, limit));
        throw UpdateError(fmt::format("request to {} failed: {}", url, error[0] != '\0' ? error : curl_easy_strerror(rc)));
    }
    // For an empty body on_data never ran, so Started is sent here.
    t.start();
    r.body = std::move(t.body);
    return r;
}

}  // namespace

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

// If the manifest has a "platforms" object, url and signature come from its entry named target and
// arch joined by a hyphen, otherwise from the top level; the version is written back in SemVer's
// own form.
Release Updater::parse_manifest(const nlohmann::json& manifest, const UpdaterSettings& settings) {
    if (!manifest.is_object()) throw UpdateError("the release manifest is not a JSON object");
    auto text = [&](const nlohmann::json& obj, const char* key) -> std::optional<std::string> {
        auto it = obj.find(key);
        if (it == obj.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    Release r;
    auto version = text(manifest, "version");
    if (!version || !SemVer::parse(*version)) throw UpdateError("the release manifest has no valid version");
    r.version = SemVer::parse(*version)->to_string();
    r.current_version = settings.current_version;
    r.date = text(manifest, "pub_date");
    r.body = text(manifest, "notes");
    r.raw = manifest;
    std::string platform = settings.target + "-" + settings.arch;
    const nlohmann::json* entry = &manifest;
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object()) {
        auto it = platforms->find(platform);
        if (it == platforms->end() || !it->is_object()) {
            throw UpdateError(fmt::format("the release manifest has no entry for {}", platform));
        }
        entry = &*it;
    }
    auto url = text(*entry, "url");
    auto signature = text(*entry, "signature");
    if (!url || !signature) throw UpdateError(fmt::format("the release manifest has no address or signature for {}", platform));
    r.url = *url;
    r.signature = *signature;
    return r;
}

std::optional<Release> Updater::check(const CheckOptions& options) const {
    auto current = SemVer::parse(settings_.current_version);
    if (!current) throw UpdateError(fmt::format("the running version {} is not a valid version", settings_.current_version));
    if (settings_.endpoints.empty()) throw UpdateError("no update endpoint is configured");
    std::string last_error;
    // Endpoints are tried in order; the first that answers with a usable manifest or with 204
    // decides, and a failing one only moves on to the next.
    for (const auto& endpoint : settings_.endpoints) {
        std::string url = substitute(substitute(substitute(endpoint, "{{current_version}}", settings_.current_version),
                                                "{{target}}", settings_.target),
                                     "{{arch}}", settings_.arch);
        try {
            Response r = https_get(url, options, settings_, kManifestLimit, nullptr);
            if (r.status == 204) return std::nullopt;
            if (r.status < 200 || r.status >= 300) throw UpdateError(fmt::format("{} answered HTTP status {}", url, r.status));
            auto manifest = nlohmann::json::parse(r.body.begin(), r.body.end(), nullptr, false);
            if (manifest.is_discarded()) throw UpdateError(fmt::format("the release manifest at {} is not JSON", url));
            Release release = parse_manifest(manifest, settings_);
            // An equal or older version counts as no update.
            if (!(*current < *SemVer::parse(release.version))) return std::nullopt;
            return release;
        } catch (const UpdateError& e) {
            last_error = e.what();
        }
    }
    // Reached only when every endpoint failed; only the last failure's message is kept.
    throw UpdateError(last_error);
}

std::vector<std::uint8_t> Updater::download(const Release& release, const CheckOptions& options,
                                            const DownloadProgress& progress) const {
    // The key is parsed first so a bad configuration fails before any network traffic.
    auto key = parse_minisign_key(settings_.pubkey);
    if (!key) throw UpdateError("the configured update key is not a valid public key");
    Response r = https_get(release.url, options, settings_, kReleaseLimit, &progress);
    if (r.status < 200 || r.status >= 300) throw UpdateError(fmt::format("{} answered HTTP status {}", release.url, r.status));
    // Finished is reported once the bytes have arrived, before verification, so a page can see
    // Finished followed by an error.
    if (progress.finished) progress.finished();
    if (auto why = minisign_verify(*key, r.body, release.signature)) {
        throw UpdateError(fmt::format("signature verification failed: {}", *why));
    }
    return std::move(r.body);
}

void Updater::install(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& target) {
    // The temporary file sits in the target's directory so the rename stays on one file system and
    // replaces the target in one step; /opt/app gives /opt/.app.update-XXXXXX with the X's filled
    // in by mkostemp.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw UpdateError(fmt::format("cannot create a file beside {}: {}", target.string(), std::strerror(errno)));
    // Closes and removes the temporary file, reporting the errno saved before close or unlink
    // could change it.
    auto fail = [&](const char* what) {
        int err = errno;
        close(fd);
        unlink(temp.c_str());
        throw UpdateError(fmt::format("cannot {} the update of {}: {}", what, target.string(), std::strerror(err)));
    };
    struct stat st {};
    // The new file keeps the target's permission bits, or 0755 when the target cannot be stat'ed.
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // Interrupted writes are retried and short writes continue where they stopped.
            if (errno == EINTR) continue;
            fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (fchmod(fd, mode) != 0) fail("set the permissions of");
    // The data is flushed before the rename so the target is not replaced by a file whose bytes
    // are still unwritten.
    if (fsync(fd) != 0) fail("flush");
    if (close(fd) != 0) {
        fd = -1;
        unlink(temp.c_str());
        throw UpdateError(fmt::format("cannot close the update of {}", target.string()));
    }
    // If renaming fails the old target stays in place and the temporary file is removed.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        throw UpdateError(fmt::format("cannot replace {}: {}", target.string(), std::strerror(err)));
    }
}

}  // namespace webshell
