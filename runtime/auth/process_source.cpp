#include "runtime/auth/auth.h"
#include "runtime/auth/credential_documents.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/profile_files.h"
#include "runtime/common/logging.h"
#include "runtime/wrapper/process_runner.h"

#include <algorithm>
#include <chrono>

// A profile's credential_process, run on every request as argv (never through a shell), with its error
// stream kept apart from the JSON it prints and its time bounded. Its output is never logged. Named by a
// file, it runs only if no one else could change it (process_runner.h).
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
constexpr std::chrono::seconds kProcessTimeout(60);
constexpr std::size_t kMaxProcessOutputBytes = 64 * 1024;

class ProcessSource : public ICredentialsProvider {
public:
    ProcessSource(zuro_allocator* allocator, std::vector<std::string> arguments)
        : m_allocator(allocator), m_arguments(std::move(arguments)) {}

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        Process::ProcessResult run =
            Process::RunProcess(m_arguments, kProcessTimeout, kMaxProcessOutputBytes, Process::OutputStreams::kApart,
                                Process::ProgramTrust::kOnlyIfNoOneElseCouldChangeIt);
        std::shared_ptr<Credentials> credentials;
        // A status the application's own SIGCHLD handling took is no failure: the document decides.
        const bool failed = run.exitStatus != 0 && !run.exitStatusUnknown;
        if (!run.programRefusal.empty()) {
            ZURO_LOGF_ERROR(kSubject, "(id=%p) The program %s is not run: %s", static_cast<const void*>(this),
                            run.program.c_str(), run.programRefusal.c_str());
        } else if (!run.started || run.timedOut || run.outputTruncated || failed || run.standardOutput.empty()) {
            ZURO_LOGF_ERROR(kSubject,
                            "(id=%p) Failed to source credentials from running process credentials provider with "
                            "command: %s, err:%s",
                            static_cast<const void*>(this), m_arguments.front().c_str(),
                            !run.started                ? "not started"
                            : run.timedOut              ? "timed out"
                            : run.outputTruncated       ? "printed too much"
                                                        : "failed or printed nothing");
        } else {
            JsonCredentialsOptions options;
            options.tokenName = "SessionToken";
            options.expirationName = "Expiration";
            options.accountIdName = "AccountId";
            credentials = CredentialsFromJsonDocument(m_allocator, run.standardOutput, options);
            if (credentials) {
                ZURO_LOGF_INFO(kSubject, "(id=%p) Process credentials provider successfully sourced credentials.",
                               static_cast<const void*>(this));
            } else {
                ZURO_LOGF_INFO(kSubject,
                               "(id=%p) Process credentials provider failed to parse credentials from command output "
                               "(output is not logged in case sensitive information).",
                               static_cast<const void*>(this));
            }
        }
        std::fill(run.standardOutput.begin(), run.standardOutput.end(), '\0');
        onCredentialsResolved(credentials ? credentials : std::make_shared<Credentials>(),
                              credentials ? 0 : ZURO_AUTH_CREDENTIALS_PROVIDER_PROCESS_SOURCE_FAILURE);
        return true;
    }

private:
    zuro_allocator* m_allocator;
    std::vector<std::string> m_arguments;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeProcessSource(zuro_allocator* allocator, const std::string& profileName,
                                                        zuro_profile_collection* collection) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    const ProfileFiles::Collection profiles =
        collection != nullptr ? ProfileFiles::Share(collection)
                              : ProfileFiles::LoadConfig(allocator, {},
                                                         "Failed to resolve config file path during process "
                                                         "credentials provider initialization: %s");
    const ProfileFiles::String name = ProfileFiles::ProfileName(allocator, profileName);
    const zuro_profile* profile = ProfileFiles::FindProfile(profiles.get(), name.get());
    if (profile == nullptr) {
        ZURO_LOGF_ERROR(kSubject, "Failed to resolve config profile during process credentials provider initialization.");
        return nullptr;
    }
    auto arguments = Process::SplitCommandLine(ProfileFiles::Property(allocator, profile, "credential_process"));
    if (!arguments) {
        ZURO_LOGF_ERROR(kSubject,
                        "Failed to resolve credentials_process command during process credentials provider "
                        "initialization.");
        return nullptr;
    }
    ZURO_LOGF_DEBUG(kSubject, "Successfully loaded credentials_process command for process credentials provider.");
    auto source = std::make_shared<ProcessSource>(allocator, std::move(*arguments));
    ZURO_LOGF_TRACE(kSubject, "(id=%p): Successfully initializing a process credentials provider.",
                    static_cast<const void*>(source.get()));
    return source;
}

}  // namespace Zuro::Crt::Auth
