// Dialogs of the test build. With QUORVANE_TEST_DIALOG_ANSWER set, each answer is the first
// line of the file it names, read when the dialog opens; no file or an empty line cancels,
// and message boxes answer OK. Without it the build shows the real dialogs, so that a person
// can try the test build against a simulated board and pick files themselves.
#include <cstdlib>
#include <fstream>
#include <string>

#include "lib.hpp"

namespace quorvane {
namespace {

class ScriptedDialogs final : public webshell::DialogBackend {
public:
    explicit ScriptedDialogs(std::string answer_file) : answer_file_(std::move(answer_file)) {}

    void open(GtkWindow*, const webshell::OpenRequest&, std::function<void(std::optional<std::vector<std::string>>)> done) override {
        auto answer = scripted_answer();
        done(answer ? std::optional(std::vector<std::string>{*answer}) : std::nullopt);
    }
    void save(GtkWindow*, const webshell::SaveRequest&, std::function<void(std::optional<std::string>)> done) override {
        done(scripted_answer());
    }
    void message(GtkWindow*, const webshell::MessageRequest&, std::function<void(bool)> done) override { done(true); }

private:
    std::optional<std::string> scripted_answer() const {
        std::ifstream in(answer_file_);
        std::string line;
        if (!std::getline(in, line) || line.empty()) return std::nullopt;
        return line;
    }

    std::string answer_file_;
};

}  // namespace

std::unique_ptr<webshell::DialogBackend> dialog_backend() {
    const char* answer_file = std::getenv("QUORVANE_TEST_DIALOG_ANSWER");
    if (answer_file == nullptr) return webshell::make_gtk_dialogs();
    return std::make_unique<ScriptedDialogs>(answer_file);
}

}  // namespace quorvane
