// Build-time generator of the application's constant data.
//
//   webshell_embed assets <page folder> <output folder> <name>
//     compresses every file of the page folder with brotli into <name>.bin, computes
//     the content-security hashes of the script files and of each page's inline
//     scripts and a perfect-hash index, and writes
//     <name>.cpp defining quorvane::embedded_assets().
//   webshell_embed context <config folder> <output .cpp> [<added permissions> ...]
//     turns app.json and permissions.json into quorvane::build_generated_context();
//     the "allow" lists of each added permissions file join those of permissions.json
//     (a test build grants its test-only plug-ins this way).
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/assets.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "webshell_embed: " << message << "\n";
    std::exit(1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes only when the content changed, so that an unchanged page rebuilds nothing.
void write_if_changed(const fs::path& path, const std::string& content) {
    std::error_code ec;
    if (fs::exists(path, ec) && read_file(path) == content) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) fail("cannot write " + path.string());
}

std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string compress(const std::string& data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        fail("brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string sha256_hash_text(const std::string& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

struct Phf {
    std::uint64_t key = 0;
    std::vector<webshell::Displacement> displacements;
    std::vector<std::size_t> order;  // order[slot] = index of the key placed there
};

// Hash-and-displace: buckets by g, largest first, each given the first displacement
// pair that puts all its keys on free slots.
Phf build_phf(const std::vector<std::string>& keys) {
    Phf phf;
    std::size_t n = keys.size();
    if (n == 0) return phf;
    std::size_t buckets = (n + 4) / 5;
    std::mt19937_64 rng(0x5eed);
    for (int attempt = 0; attempt < 64; ++attempt) {
        phf.key = rng();
        std::vector<webshell::PhfHashes> hashes;
        for (const auto& k : keys) hashes.push_back(webshell::phf_hash(phf.key, k));
        std::vector<std::vector<std::size_t>> bucket_keys(buckets);
        for (std::size_t i = 0; i < n; ++i) bucket_keys[hashes[i].g % buckets].push_back(i);
        std::vector<std::size_t> bucket_order(buckets);
        for (std::size_t b = 0; b < buckets; ++b) bucket_order[b] = b;
        std::stable_sort(bucket_order.begin(), bucket_order.end(),
                         [&](std::size_t a, std::size_t b) { return bucket_keys[a].size() > bucket_keys[b].size(); });
        phf.displacements.assign(buckets, {0, 0});
        std::vector<std::ptrdiff_t> slots(n, -1);
        bool placed_all = true;
        for (std::size_t b : bucket_order) {
            bool placed = false;
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    std::vector<webshell::Displacement> one{{d1, d2}};
                    std::vector<std::size_t> taken;
                    bool ok = true;
                    for (std::size_t k : bucket_keys[b]) {
                        webshell::PhfHashes h = hashes[k];
                        h.g = 0;
                        std::size_t slot = webshell::phf_index(h, one, n);
                        if (slots[slot] != -1 || std::find(taken.begin(), taken.end(), slot) != taken.end()) {
                            ok = false;
                            break;
                        }
                        taken.push_back(slot);
                    }
                    if (!ok) continue;
                    for (std::size_t i = 0; i < taken.size(); ++i) slots[taken[i]] = static_cast<std::ptrdiff_t>(bucket_keys[b][i]);
                    phf.displacements[b] = {d1, d2};
                    placed = true;
                }
            }
            if (!placed) {
                placed_all = false;
                break;
            }
        }
        if (!placed_all) continue;
        phf.order.clear();
        for (auto s : slots) phf.order.push_back(static_cast<std::size_t>(s));
        return phf;
    }
    fail("no perfect hash found");
}

bool is_script(const std::string& path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

// The bodies of a page's inline scripts (script elements without "src"), exactly as the
// engine hashes them for the page's content security policy.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::string lower = html;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    static const std::regex kSource(R"(\ssrc\s*=)");
    std::vector<std::string> out;
    for (std::size_t at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at)) {
        std::size_t open_end = lower.find('>', at);
        std::size_t close = open_end == std::string::npos ? std::string::npos : lower.find("</script", open_end);
        if (close == std::string::npos) break;
        std::string tag = lower.substr(at, open_end - at);
        if (!std::regex_search(tag, kSource)) {
            out.push_back(html.substr(open_end + 1, close - open_end - 1));
        }
        at = close;
    }
    return out;
}

int make_assets(const fs::path& dist, const fs::path& out_dir, const std::string& name) {
    std::vector<std::pair<std::string, fs::path>> files;
    if (!fs::is_directory(dist)) fail("no page folder at " + dist.string());
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        files.emplace_back("/" + fs::relative(e.path(), dist).generic_string(), e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> keys;
    std::string blob;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::vector<std::string> hashes;
    std::vector<std::string> pages;                        // pages with inline scripts
    std::vector<std::vector<std::string>> page_hashes;     // their scripts' hashes
    for (const auto& [path, file] : files) {
        std::string data = read_file(file);
        std::string packed = compress(data);
        keys.push_back(path);
        ranges.emplace_back(blob.size(), packed.size());
        blob += packed;
        if (is_script(path)) hashes.push_back(sha256_hash_text(data));
        if (path.ends_with(".html")) {
            std::vector<std::string> own;
            for (const auto& script : inline_scripts(data)) own.push_back(sha256_hash_text(script));
            if (!own.empty()) {
                pages.push_back(path);
                page_hashes.push_back(std::move(own));
            }
        }
    }
    Phf phf = build_phf(keys);
    Phf page_phf = build_phf(pages);

    fs::create_directories(out_dir);
    fs::path bin = fs::absolute(out_dir / (name + ".bin"));
    write_if_changed(bin, blob);
    std::string sym = name + "_blob";
    std::ostringstream cpp;
    cpp << "// Generated by webshell_embed from " << dist.generic_string() << "; do not edit.\n"
        << "#include <cstdint>\n#include \"webshell/assets.hpp\"\n\n"
        << "__asm__(\".section .rodata\\n.balign 16\\n.globl " << sym << "\\n.hidden " << sym << "\\n" << sym
        << ":\\n.incbin \\\"" << bin.string() << "\\\"\\n.byte 0\\n.previous\\n\");\n"
        << "extern \"C\" const std::uint8_t " << sym << "[];\n\nnamespace {\n";
    if (!keys.empty()) {
        cpp << "const webshell::FileEntry kFiles[] = {\n";
        for (std::size_t slot = 0; slot < keys.size(); ++slot) {
            std::size_t k = phf.order[slot];
            cpp << "    {" << cpp_string(keys[k]) << ", {" << sym << " + " << ranges[k].first << ", " << ranges[k].second << "}},\n";
        }
        cpp << "};\nconst webshell::Displacement kDisplacements[] = {";
        for (const auto& [d1, d2] : phf.displacements) cpp << "{" << d1 << "u, " << d2 << "u}, ";
        cpp << "};\n";
    }
    if (!hashes.empty()) {
        cpp << "const webshell::HashEntry kScriptHashes[] = {\n";
        for (const auto& h : hashes) cpp << "    {0, " << cpp_string(h) << "},\n";
        cpp << "};\n";
    }
    if (!pages.empty()) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            cpp << "const webshell::HashEntry kPageHashes" << i << "[] = {";
            for (const auto& h : page_hashes[i]) cpp << "{0, " << cpp_string(h) << "}, ";
            cpp << "};\n";
        }
        cpp << "const webshell::PageHashes kPages[] = {\n";
        for (std::size_t slot = 0; slot < pages.size(); ++slot) {
            std::size_t k = page_phf.order[slot];
            cpp << "    {" << cpp_string(pages[k]) << ", kPageHashes" << k << "},\n";
        }
        cpp << "};\nconst webshell::Displacement kPageDisplacements[] = {";
        for (const auto& [d1, d2] : page_phf.displacements) cpp << "{" << d1 << "u, " << d2 << "u}, ";
        cpp << "};\n";
    }
    cpp << "}  // namespace\n\nnamespace quorvane {\n\n"
        << "const webshell::EmbeddedAssets& embedded_assets() {\n"
        << "    static const webshell::EmbeddedAssets assets{\n"
        << "        {" << phf.key << "ULL, " << (keys.empty() ? "{}, {}" : "kDisplacements, kFiles") << "},\n"
        << "        " << (hashes.empty() ? "{}" : "kScriptHashes") << ",\n"
        << "        {" << page_phf.key << "ULL, " << (pages.empty() ? "{}, {}" : "kPageDisplacements, kPages") << "},\n"
        << "    };\n    return assets;\n}\n\n}  // namespace quorvane\n";
    write_if_changed(out_dir / (name + ".cpp"), cpp.str());
    return 0;
}

// ---- application context -------------------------------------------------------

std::string json_expr(const json& v) {
    switch (v.type()) {
        case json::value_t::object: {
            std::string out = "J::object({";
            for (const auto& [k, e] : v.items()) out += "{" + cpp_string(k) + ", " + json_expr(e) + "}, ";
            return out + "})";
        }
        case json::value_t::array: {
            std::string out = "J::array({";
            for (const auto& e : v) out += json_expr(e) + ", ";
            return out + "})";
        }
        case json::value_t::string:
            return "J(std::string(" + cpp_string(v.get<std::string>()) + "))";
        case json::value_t::null:
            return "J(nullptr)";
        default:
            return "J(" + v.dump() + ")";
    }
}

std::string opt_int(const json& w, const char* key) {
    return w.contains(key) && !w[key].is_null() ? std::to_string(w[key].get<int>()) : "std::nullopt";
}

std::string flag(const json& w, const char* key, bool fallback) {
    return w.value(key, fallback) ? "true" : "false";
}

// A light-blue cog wheel with a white centre holding a downward arrow over a bar.
std::vector<std::uint8_t> draw_icon() {
    std::vector<std::uint8_t> rgba(32 * 32 * 4, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
            double r = std::hypot(dx, dy), angle = std::atan2(dy, dx);
            double outer = std::cos(8 * angle) > 0.2 ? 15.0 : 12.0;
            std::uint8_t* p = &rgba[(y * 32 + x) * 4];
            auto set = [p](std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
                p[0] = red, p[1] = green, p[2] = blue, p[3] = 255;
            };
            if (r > outer) continue;
            set(0x6c, 0xbc, 0xf0);
            if (r > 8.5) continue;
            set(0xff, 0xff, 0xff);
            bool shaft = std::abs(dx) <= 1.0 && dy >= -6 && dy <= 0;
            bool head = dy > 0 && dy <= 3.5 && std::abs(dx) <= 3.5 - dy;
            bool bar = dy >= 4.5 && dy <= 6 && std::abs(dx) <= 4.5;
            if (shaft || head || bar) set(0x1f, 0x5f, 0x99);
        }
    }
    return rgba;
}

int make_context(const fs::path& config_dir, const fs::path& out, const std::vector<std::string>& added) {
    json app = json::parse(read_file(config_dir / "app.json"));
    json perms = json::parse(read_file(config_dir / "permissions.json"));
    for (const auto& file : added) {
        json more = json::parse(read_file(file));
        if (!more.is_object() || more.size() != 1 || !more.contains("allow")) fail(file + ": only \"allow\" can be added");
        for (const auto& [plugin, commands] : more.at("allow").items()) {
            for (const auto& cmd : commands) perms["allow"][plugin].push_back(cmd);
        }
    }
    const json& w = app.at("app").at("windows").at(0);
    std::ostringstream c;
    c << "// Generated by webshell_embed from " << config_dir.generic_string();
    for (const auto& file : added) c << " and " << fs::path(file).generic_string();
    c << "; do not edit.\n"
      << "#include <cstdint>\n#include <optional>\n#include <stdexcept>\n\n#include \"webshell/context.hpp\"\n\n"
      << "namespace {\n\nusing J = nlohmann::json;\n\nconst std::uint8_t kIcon[4096] = {";
    auto icon = draw_icon();
    for (std::size_t i = 0; i < icon.size(); ++i) c << (i % 32 == 0 ? "\n    " : "") << int(icon[i]) << ",";
    c << "\n};\n\n"
      << "struct GrantRow {\n    const char* key;\n    std::uint64_t scope;  // 0: none\n};\n"
      << "struct ScopeRow {\n    const char* owner;  // scope id or plug-in name\n    bool deny;\n    const char* kind;\n    const char* pattern;\n};\n\n";
    std::map<std::string, std::vector<std::uint64_t>> grants;  // key → scope ids, 0 for an unscoped grant
    for (const auto& [plugin, commands] : perms.at("allow").items()) {
        for (const auto& cmd : commands) grants["plugin:" + plugin + "|" + cmd.get<std::string>()].push_back(0);
    }
    for (const auto& s : perms.at("scoped")) {
        std::uint64_t id = s.at("scope").get<std::uint64_t>();
        if (id == 0) fail("scope ids start at 1");
        grants["plugin:" + s.at("plugin").get<std::string>() + "|" + s.at("command").get<std::string>()].push_back(id);
    }
    c << "const GrantRow kGrants[] = {\n";
    for (const auto& [key, list] : grants) {
        for (auto id : list) c << "    {" << cpp_string(key) << ", " << id << "},\n";
    }
    c << "};\n\n";
    // Scope values are {"path": pattern} or {"url": pattern}.
    auto scope_rows = [&](const std::string& owner, const json& scope) {
        for (const char* side : {"allow", "deny"}) {
            for (const auto& v : scope.value(side, json::array())) {
                if (!v.is_object() || v.size() != 1 || !v.begin().value().is_string()) fail("a scope value must be {\"path\"|\"url\": pattern}");
                c << "    {" << cpp_string(owner) << ", " << (std::string(side) == "deny" ? "true" : "false") << ", "
                  << cpp_string(v.begin().key()) << ", " << cpp_string(v.begin().value().get<std::string>()) << "},\n";
            }
        }
    };
    c << "const ScopeRow kCommandScopes[] = {\n";
    for (const auto& [id, scope] : perms.at("scopes").items()) scope_rows(id, scope);
    c << "};\n\nconst ScopeRow kGlobalScopes[] = {\n";
    for (const auto& [plugin, scope] : perms.at("global").items()) scope_rows(plugin, scope);
    c << "};\n\n"
      << "void add(webshell::Scope& scope, const ScopeRow& row) {\n"
      << "    (row.deny ? scope.deny : scope.allow).push_back(J::object({{row.kind, row.pattern}}));\n}\n\n"
      << "webshell::PermissionTable permission_table() {\n    webshell::PermissionTable t;\n"
      << "    for (const auto& row : kGrants) {\n"
      << "        webshell::Grant g;\n        g.windows = {";
    for (const auto& label : perms.at("windows")) c << cpp_string(label.get<std::string>()) << ", ";
    c << "};\n        g.local = " << (perms.at("local").get<bool>() ? "true" : "false") << ";\n"
      << "        if (row.scope != 0) g.scope = row.scope;\n"
      << "        t.allowed[row.key].push_back(std::move(g));\n    }\n"
      << "    for (const auto& row : kCommandScopes) add(t.scopes[std::stoull(row.owner)], row);\n"
      << "    for (const auto& row : kGlobalScopes) add(t.global[row.owner], row);\n";
    c << "    t.app_manifest = false;\n    return t;\n}\n\n}  // namespace\n\nnamespace quorvane {\n\n"
      << "webshell::AppContext build_generated_context(const webshell::EmbeddedAssets& assets) {\n"
      << "    webshell::Config config;\n"
      << "    config.product_name = " << cpp_string(app.at("productName").get<std::string>()) << ";\n"
      << "    config.version = " << cpp_string(app.at("version").get<std::string>()) << ";\n"
      << "    config.identifier = " << cpp_string(app.at("identifier").get<std::string>()) << ";\n"
      << "    webshell::WindowConfig w;\n"
      << "    w.label = " << cpp_string(w.at("label").get<std::string>()) << ";\n"
      << "    w.url = " << cpp_string(w.value("url", "index.html")) << ";\n"
      << "    w.title = " << cpp_string(w.value("title", "")) << ";\n"
      << "    w.width = " << w.value("width", 800) << ";\n"
      << "    w.height = " << w.value("height", 600) << ";\n"
      << "    w.min_width = " << opt_int(w, "minWidth") << ";\n"
      << "    w.min_height = " << opt_int(w, "minHeight") << ";\n"
      << "    w.max_width = " << opt_int(w, "maxWidth") << ";\n"
      << "    w.max_height = " << opt_int(w, "maxHeight") << ";\n";
    const std::pair<const char*, std::pair<const char*, bool>> flags[] = {
        {"center", {"center", false}},         {"visible", {"visible", true}},
        {"resizable", {"resizable", true}},    {"maximizable", {"maximizable", true}},
        {"minimizable", {"minimizable", true}}, {"closable", {"closable", true}},
        {"decorations", {"decorations", true}}, {"fullscreen", {"fullscreen", false}},
        {"maximized", {"maximized", false}},   {"focus", {"focus", true}},
        {"always_on_top", {"alwaysOnTop", false}}, {"skip_taskbar", {"skipTaskbar", false}},
        {"drag_drop_enabled", {"dragDropEnabled", true}}, {"zoom_hotkeys_enabled", {"zoomHotkeysEnabled", false}},
        {"incognito", {"incognito", false}},
    };
    for (const auto& [field, setting] : flags) c << "    w." << field << " = " << flag(w, setting.first, setting.second) << ";\n";
    if (w.contains("devtools") && !w["devtools"].is_null()) c << "    w.devtools = " << flag(w, "devtools", false) << ";\n";
    c << "    config.windows = {w};\n"
      << "    config.dev_url = " << cpp_string(app.at("build").at("devUrl").get<std::string>()) << ";\n"
      << "    if (!webshell::is_http_url(config.dev_url)) throw std::runtime_error(\"bad development server address\");\n"
      << "    config.frontend_dist = " << cpp_string(app.at("build").at("frontendDist").get<std::string>()) << ";\n"
      << "    config.bundle_icons = {";
    for (const auto& i : app.at("bundle").at("icon")) c << cpp_string(i.get<std::string>()) << ", ";
    const json& csp = app.at("app").at("security").at("csp");
    if (!csp.is_null() && !csp.is_string()) fail("app.security.csp must be a text or null");
    c << "};\n"
      << "    config.csp = " << cpp_string(csp.is_string() ? csp.get<std::string>() : "") << ";\n"
      << "    config.plugins = " << json_expr(app.at("plugins")) << ";\n"
      << "    webshell::AppContext context;\n"
      << "    context.config = std::move(config);\n"
      << "    context.assets = assets;\n"
      << "    context.package.name = " << cpp_string(app.at("productName").get<std::string>()) << ";\n"
      << "    auto version = webshell::SemVer::parse(" << cpp_string(app.at("version").get<std::string>()) << ");\n"
      << "    if (!version) throw std::runtime_error(\"bad version text\");\n"
      << "    context.package.version = *version;\n"
      << "    context.package.authors = " << cpp_string(app.at("package").at("authors").get<std::string>()) << ";\n"
      << "    context.package.description = " << cpp_string(app.at("package").at("description").get<std::string>()) << ";\n"
      << "    context.package.crate_name = " << cpp_string(app.at("package").at("name").get<std::string>()) << ";\n"
      << "    context.acl = permission_table();\n"
      << "    context.default_window_icon = {kIcon, 32, 32};\n"
      << "    return context;\n}\n\n}  // namespace quorvane\n";
    write_if_changed(out, c.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) fail("libsodium failed to start");
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "assets") return make_assets(args[1], args[2], args[3]);
        if (args.size() >= 3 && args[0] == "context") {
            return make_context(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    std::cerr << "usage: webshell_embed assets <page folder> <output folder> <name>\n"
                 "       webshell_embed context <config folder> <output .cpp> [<added permissions> ...]\n";
    return 2;
}
