#include "sdk/core/auth/process_credentials_provider.h"

#include "runtime/wrapper/process_runner.h"
#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Auth {
namespace {

constexpr char kProviderTag[] = "ProcessCredentialsProvider";
constexpr char kProcessTag[] = "ProfileConfigFileZUROCredentialsProvider";
// Far more than any credentials document; a runaway program cannot fill the memory.
constexpr std::size_t kMaxProcessOutputBytes = 64 * 1024;

std::string StringMember(const Utils::Json::JsonView& view, const char* key) {
    const Utils::Json::JsonView member = view.GetObject(key);
    return member.IsString() ? member.AsString() : std::string();
}

}  // namespace

ProcessCredentialsProvider::ProcessCredentialsProvider(const std::string& profileName) : m_profileName(profileName) {
    ZURO_LOGSTREAM_INFO(kProviderTag, "Setting process credentials provider to read config from " << profileName);
}

ZUROCredentials ProcessCredentialsProvider::GetZUROCredentials() {
    ReloadIfStale([this] {
        return !m_credentials.HasAnyKey() || Utils::DateTime::Now() >= m_credentials.GetExpiration();
    });
    Utils::Threading::ReaderLockGuard reader(m_reloadLock);
    return m_credentials;
}

void ProcessCredentialsProvider::Reload() {
    const Config::Profile profile = Config::GetConfigProfile(m_profileName);
    if (profile.credentialProcess.empty()) {
        ZURO_LOGSTREAM_INFO(kProviderTag, "Failed to find credential process's profile: " << m_profileName);
        return;
    }
    m_credentials = GetCredentialsFromProcess(profile.credentialProcess);
    if (m_credentials.HasAnyKey()) m_credentials.AddUserAgentFeature(Client::UserAgentFeature::CREDENTIALS_PROCESS);
}

ZUROCredentials GetCredentialsFromProcess(const std::string& command, std::chrono::milliseconds timeout) {
    const auto arguments = Crt::Process::SplitCommandLine(command);
    if (!arguments) {
        ZURO_LOGSTREAM_ERROR(kProcessTag, "Failed to load credential from running: the command line is empty or "
                                          "leaves a quote open");
        return {};
    }
    Crt::Process::ProcessResult run =
        Crt::Process::RunProcess(*arguments, timeout, kMaxProcessOutputBytes, Crt::Process::OutputStreams::kApart,
                                 Crt::Process::ProgramTrust::kOnlyIfNoOneElseCouldChangeIt);
    if (!run.programRefusal.empty()) {
        ZURO_LOGSTREAM_ERROR(kProcessTag, "The program " << run.program << " is not run: " << run.programRefusal);
        return {};
    }
    std::string output = Utils::StringUtils::Trim(run.standardOutput);
    const std::size_t outputBytes = run.standardOutput.size();
    ScrubString(run.standardOutput);
    if (!run.started || run.timedOut || run.outputTruncated) {
        ZURO_LOGSTREAM_ERROR(kProcessTag, "Failed to load credential from running: "
                                              << arguments->front() << " Error: "
                                              << (!run.started       ? "the program could not be started"
                                                  : run.timedOut     ? "the program did not finish in time"
                                                                     : "the program printed too much"));
        ScrubString(output);
        return {};
    }
    const Utils::Json::JsonValue json(output);
    ScrubString(output);
    if (!json.WasParseSuccessful()) {
        // The output may hold a secret next to the text that broke the parse: only its size is told.
        ZURO_LOGSTREAM_ERROR(kProcessTag, "Failed to load credential from running: "
                                              << arguments->front() << " Error: the output is not JSON ("
                                              << outputBytes << " bytes, exit status " << run.exitStatus
                                              << ", " << run.standardError.size() << " bytes on its error stream)");
        return {};
    }
    const Utils::Json::JsonView view = json.View();
    if (!view.KeyExists("Version") || view.GetInteger("Version") != 1) {
        ZURO_LOGSTREAM_ERROR(kProcessTag, "Encountered an unsupported process credentials payload version:"
                                              << (view.KeyExists("Version") ? std::to_string(view.GetInteger("Version"))
                                                                            : std::string(" none")));
        return {};
    }
    ZUROCredentials credentials;
    credentials.SetZUROAccessKeyId(StringMember(view, "AccessKeyId"));
    std::string secret = StringMember(view, "SecretAccessKey");
    credentials.SetZUROSecretKey(secret);
    ScrubString(secret);
    std::string token = StringMember(view, "SessionToken");
    credentials.SetSessionToken(token);
    ScrubString(token);
    const std::string expiration = StringMember(view, "Expiration");
    if (view.KeyExists("Expiration")) {
        const Utils::DateTime parsed(expiration, Utils::DateFormat::ISO_8601);
        if (parsed.WasParseSuccessful()) {
            credentials.SetExpiration(parsed);
        } else {
            ZURO_LOGSTREAM_ERROR(kProcessTag, "Failed to parse credential's expiration value as an ISO 8601 Date. "
                                              "Credentials will be marked expired.");
            credentials.SetExpiration(Utils::DateTime::Now());
        }
    }
    if (view.KeyExists("AccountId")) credentials.SetAccountId(StringMember(view, "AccountId"));
    ZURO_LOGSTREAM_DEBUG(kProcessTag, "Successfully pulled credentials from process credential with AccessKey: "
                                          << credentials.GetZUROAccessKeyId() << ", Expiration:" << expiration);
    return credentials;
}

}  // namespace Zuro::Auth
