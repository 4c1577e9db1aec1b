/*
 * Keeps one process-wide passcode prompt behind a mutex and calls it on request.
 */
#include "src/lib/auth/saml/passcode_prompt.h"

#include "src/lib/core/sql_exception.h"

#include <mutex>
#include <utility>

namespace {

std::mutex prompt_mutex;

PasscodePrompt& InstalledPrompt() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& prompt = *new PasscodePrompt();
    return prompt;
}

}  // namespace

void InstallPasscodePrompt(PasscodePrompt prompt) {
    std::lock_guard<std::mutex> lock(prompt_mutex);
    InstalledPrompt() = std::move(prompt);
}

std::string PromptForPasscode() {
    // Copied under the lock and called after its release, so a dialog waiting for the user blocks
    // neither another sign-in nor a new installation.
    PasscodePrompt prompt;
    {
        std::lock_guard<std::mutex> lock(prompt_mutex);
        prompt = InstalledPrompt();
    }
    if (!prompt) ThrowSqlException("No passcode prompt is available in this process.", "HY000");
    return prompt();
}
