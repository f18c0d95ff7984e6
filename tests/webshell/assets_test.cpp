/*
 * Tests the web shell's embedded asset store against the fixture page folder. It covers how a URL
 * path becomes lookup keys, that every fixture file is stored byte for byte under "/" plus its
 * relative path, and which file serve falls back to. It also checks which CSP script hashes exist
 * and how a page's policy is extended, that damaged brotli streams are rejected, and MIME types by
 * extension. All tests read the one store from embedded_assets(), and the hash tests call
 * sodium_init first, as libsodium requires before hashing.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "generated_context.hpp"
#include "webshell/assets.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane::embedded_assets;

// Reads in binary mode so no newline translation changes the bytes compared with the store.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns stored bytes into a string so they compare with slurp and print readably on a mismatch.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(RequestKeys, ResolvesPathsInOrderWithFallbacks) {
    struct Case {
        const char* url_path;
        const char* first_key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/app.js?v=3#top", "/assets/app.js"},
        {"/assets/app.js#x?y", "/assets/app.js"},
        {"/docs/", "/docs"},
        {"//assets///app.js", "/assets/app.js"},
        {"/a%20b/%E4%B8%AD.txt", "/a b/\xE4\xB8\xAD.txt"},
        {"/bad%zzescape%4", "/bad%zzescape%4"},
        {"/?only=query", "/index.html"},
    };
    // The cases expect these rules for the first key. Cut at whichever of '?' or '#' comes first
    // ("/assets/app.js#x?y" gives "/assets/app.js"). Collapse repeated slashes and drop a trailing
    // one. Decode valid percent escapes but keep malformed ones. Map an empty or bare "/" path to
    // "/index.html". There are always four keys, duplicates kept.
    for (const auto& c : cases) {
        auto keys = webshell::request_keys(c.url_path);
        ASSERT_EQ(keys.size(), 4u);
        EXPECT_EQ(keys[0], c.first_key) << c.url_path;
        EXPECT_EQ(keys[1], std::string(c.first_key) + ".html");
        EXPECT_EQ(keys[2], std::string(c.first_key) + "/index.html");
        EXPECT_EQ(keys[3], "/index.html");
    }
}

TEST(EmbeddedFiles, EveryFileOfThePageFolderIsFoundWithItsBytes) {
    const auto& assets = embedded_assets();
    std::size_t count = 0;
    // Each regular file's key is "/" plus its forward-slash relative path, e.g.
    // FIXTURE_PAGE/assets/app.js becomes "/assets/app.js".
    for (const auto& e : fs::recursive_directory_iterator(FIXTURE_PAGE)) {
        if (!e.is_regular_file()) continue;
        ++count;
        std::string key = "/" + fs::relative(e.path(), FIXTURE_PAGE).generic_string();
        auto bytes = assets.get(key);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(as_text(*bytes), slurp(e.path())) << key;
    }
    // Equal counts show that the store holds nothing beyond the folder's files.
    EXPECT_EQ(assets.list().size(), count);
    // Lookups are exact: letter case, the full extension and the leading slash all matter.
    EXPECT_FALSE(assets.get("/INDEX.html"));
    EXPECT_FALSE(assets.get("/index.htm"));
    EXPECT_FALSE(assets.get("index.html"));
}

TEST(EmbeddedFiles, ServesWithTheFallbacks) {
    struct Case {
        const char* url_path;
        const char* served;
    } cases[] = {
        {"/", "/index.html"},
        {"/about", "/about.html"},
        {"/docs/", "/docs/index.html"},
        {"/docs/guide.html?x=1", "/docs/guide.html"},
        {"/no/such/file.js", "/index.html"},
        {"/About.html", "/index.html"},
    };
    // serve returns the first stored key of request_keys. "/about" misses itself, then hits
    // "/about.html". "/About.html" misses all three case-sensitive candidates, so the final
    // "/index.html" is served.
    for (const auto& c : cases) {
        auto file = webshell::serve(embedded_assets(), c.url_path);
        ASSERT_TRUE(file) << c.url_path;
        EXPECT_EQ(file->key, c.served) << c.url_path;
    }
}

TEST(EmbeddedFiles, EachScriptHasExactlyOneHashAndNothingElseHasOne) {
    ASSERT_GE(sodium_init(), 0);
    const auto hashes = embedded_assets().csp_hashes("/index.html");
    std::size_t scripts = 0;
    for (const auto& entry : embedded_assets().list()) {
        std::string data = as_text(*embedded_assets().get(entry.path));
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
        std::string text = std::string("'sha256-") + b64 + "'";
        // Base64 of a 32-byte digest is 44 characters; with "'sha256-" (8) and the closing quote
        // (1) that gives 53.
        EXPECT_EQ(text.size(), 53u);
        // Only kind-0 hashes count. Every .js file must match once and every other file never. The
        // size check below then rules out hashes of anything not stored.
        auto n = std::count_if(hashes.begin(), hashes.end(), [&](const auto& h) { return h.text == text && h.kind == 0; });
        bool script = entry.path.ends_with(".js");
        scripts += script;
        EXPECT_EQ(n, script ? 1 : 0) << entry.path;
    }
    EXPECT_EQ(hashes.size(), scripts);
}

// The fixture's about.html holds one inline script; no other page holds any.
TEST(EmbeddedFiles, APolicyAdmitsExactlyThePagesOwnInlineScripts) {
    ASSERT_GE(sodium_init(), 0);
    // Hashed the same way as the store's script hashes, so the expected policies can be written
    // out in full.
    const std::string script = "document.title = 'about';";
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    const std::string hash = std::string("'sha256-") + b64 + "'";
    struct Case {
        const char* policy;
        const char* key;
        std::string served;
    } cases[] = {
        {"default-src 'self'; script-src 'self'", "/about.html", "default-src 'self'; script-src 'self' " + hash},
        {" script-src 'none' ;default-src 'self';", "/about.html", "script-src 'none' " + hash + "; default-src 'self'"},
        {"default-src 'self' app:; img-src data:", "/about.html", "default-src 'self' app:; img-src data:; script-src 'self' app: " + hash},
        {"script-src-elem 'self'; img-src 'self'", "/about.html", "script-src-elem 'self'; img-src 'self'"},
        {"default-src 'self'; script-src 'self'", "/index.html", "default-src 'self'; script-src 'self'"},
        {"default-src 'self'", "/assets/app-AbCd1234.js", "default-src 'self'"},
        {"", "/about.html", ""},
    };
    // The cases expect these results. The hash is appended to an existing script-src. Stray spaces
    // and empty directives are dropped, and directives are rejoined with "; ". With no script-src,
    // one is added that copies default-src's sources. A script-src-elem policy is left untouched.
    // Pages without inline scripts, non-HTML keys and an empty policy are unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(webshell::content_security_policy(c.policy, embedded_assets(), c.key), c.served) << c.policy << " " << c.key;
    }
}

TEST(EmbeddedFiles, DamagedStreamIsNotFound) {
    const auto& entry = embedded_assets().list().front();
    // entry.data goes straight to brotli_decompress, so half of it is a cut-off stream. It must
    // give no result rather than partial output.
    std::vector<std::uint8_t> truncated(entry.data.begin(), entry.data.begin() + entry.data.size() / 2);
    EXPECT_FALSE(webshell::brotli_decompress(truncated));
    std::vector<std::uint8_t> garbage(64, 0xff);
    EXPECT_FALSE(webshell::brotli_decompress(garbage));
}

TEST(MimeType, ByExtension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},          {"/assets/a-1.js", "text/javascript"},
        {"/assets/a.CSS", "text/css"},         {"/icon.svg", "image/svg+xml"},
        {"/assets/codicon-x.ttf", "font/ttf"}, {"/data.json", "application/json"},
        {"/x.wasm", "application/wasm"},       {"/dir.v2/noext", "application/octet-stream"},
    };
    // The extension match ignores case (".CSS"). A dot in a folder name is no extension, so
    // "/dir.v2/noext" gets the octet-stream default.
    for (const auto& c : cases) EXPECT_EQ(webshell::mime_type(c.path), c.type) << c.path;
}

}  // namespace
