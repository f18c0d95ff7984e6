// Dialogs of the test build: each answer is the first line of the file named by
// QUORVANE_TEST_DIALOG_ANSWER, read when the dialog opens; no file or an empty line
// cancels. Message boxes answer OK.
#include <cstdlib>
#include <fstream>
#include <string>

#include "lib.hpp"

namespace quorvane {
namespace {

std::optional<std::string> scripted_answer() {
    const char* file = std::getenv("QUORVANE_TEST_DIALOG_ANSWER");
    if (file == nullptr) return std::nullopt;
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line) || line.empty()) return std::nullopt;
    return line;
}

class ScriptedDialogs final : public webshell::DialogBackend {
public:
    void open(GtkWindow*, const webshell::OpenRequest&, std::function<void(std::optional<std::vector<std::string>>)> done) override {
        auto answer = scripted_answer();
        done(answer ? std::optional(std::vector<std::string>{*answer}) : std::nullopt);
    }
    void save(GtkWindow*, const webshell::SaveRequest&, std::function<void(std::optional<std::string>)> done) override {
        done(scripted_answer());
    }
    void message(GtkWindow*, const webshell::MessageRequest&, std::function<void(bool)> done) override { done(true); }
};

}  // namespace

std::unique_ptr<webshell::DialogBackend> dialog_backend() { return std::make_unique<ScriptedDialogs>(); }

}  // namespace quorvane
