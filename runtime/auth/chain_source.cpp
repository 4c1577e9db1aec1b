#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

// Asks member sources in order until one answers. With reuse set, the first member that answers is pinned
// and later requests go to it alone.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
constexpr std::size_t kNothingPinned = SIZE_MAX;

const char* Validity(const std::shared_ptr<Credentials>& credentials) {
    return credentials && credentials->HasRecord() ? "valid" : "invalid";
}

class ChainSource : public ICredentialsProvider, public std::enable_shared_from_this<ChainSource> {
public:
    explicit ChainSource(ChainSourceOptions options)
        : m_members(std::move(options.members)),
          m_reuseLastProvider(options.reuseLastProvider),
          m_memberNames(std::move(options.memberNames)) {}

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        const std::size_t pinned = m_pinned.load();
        const bool toPinned = m_reuseLastProvider && pinned != kNothingPinned;
        if (!toPinned && m_members.empty()) {
            zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
            return false;
        }
        ZURO_LOGF_DEBUG(kSubject, "(id=%p) Credentials provider chain get credentials dispatch%s",
                        static_cast<const void*>(this), toPinned ? " to pinned provider" : "");
        auto dispatch = std::make_shared<Dispatch>(
            Dispatch{shared_from_this(), toPinned ? pinned : 0, onCredentialsResolved, toPinned});
        Ask(dispatch);
        return true;
    }

private:
    struct Dispatch {
        std::shared_ptr<const ChainSource> chain;  // alive until the caller has its answer
        std::size_t index;
        OnCredentialsResolved callback;
        bool toPinned;
        // Members that failed on this request, with their errors.
        std::vector<std::pair<std::size_t, int>> failures = {};
    };

    std::string MemberName(std::size_t index) const {
        std::string name = "#" + std::to_string(index + 1);
        if (index < m_memberNames.size() && !m_memberNames[index].empty()) name += " (" + m_memberNames[index] + ")";
        return name;
    }

    // A member that failed gave way to a later one: the caller gets another identity than the configuration
    // named first, which is worth a warning. The environment without its variables has nothing set up to fail.
    static void NoteFailure(Dispatch& dispatch, int errorCode) {
        if (errorCode != 0 && errorCode != ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT) {
            dispatch.failures.emplace_back(dispatch.index, errorCode);
        }
    }

    static void Ask(const std::shared_ptr<Dispatch>& dispatch) {
        const auto& member = dispatch->chain->m_members[dispatch->index];
        const bool started =
            member->GetCredentials([dispatch](std::shared_ptr<Credentials> credentials, int errorCode) {
                OnMemberAnswer(dispatch, std::move(credentials), errorCode);
            });
        // A member that refuses never calls back; it counts as a member without credentials.
        if (!started) OnMemberAnswer(dispatch, std::make_shared<Credentials>(), zuro_last_error_or_unknown());
    }

    static void OnMemberAnswer(const std::shared_ptr<Dispatch>& dispatch, std::shared_ptr<Credentials> credentials,
                               int errorCode) {
        const ChainSource& chain = *dispatch->chain;
        const bool valid = credentials && credentials->HasRecord();
        if (dispatch->toPinned) {
            ZURO_LOGF_DEBUG(
                kSubject,
                "(id=%p) Credentials provider chain pinned provider returned %s credentials and error code %d",
                static_cast<const void*>(&chain), Validity(credentials), errorCode);
            dispatch->callback(credentials, errorCode);
            return;
        }
        if (valid) {
            for (const auto& [failed, failure] : dispatch->failures) {
                ZURO_LOGF_WARN(kSubject,
                               "(id=%p) Credentials provider chain member %s failed with error %d (%s); member %s "
                               "answered instead",
                               static_cast<const void*>(&chain), chain.MemberName(failed).c_str(), failure,
                               zuro_error_name(failure), chain.MemberName(dispatch->index).c_str());
            }
            std::size_t expected = kNothingPinned;
            if (chain.m_reuseLastProvider && chain.m_pinned.compare_exchange_strong(expected, dispatch->index)) {
                ZURO_LOGF_INFO(kSubject, "(id=%p) Credentials provider chain pinned member #%zu",
                               static_cast<const void*>(&chain), dispatch->index + 1);
            }
        } else if (dispatch->index + 1 < chain.m_members.size()) {
            ZURO_LOGF_DEBUG(
                kSubject,
                "(id=%p) Credentials provider chain callback %zu invoked with %s credentials and error code %d",
                static_cast<const void*>(&chain), dispatch->index + 1, Validity(credentials), errorCode);
            NoteFailure(*dispatch, errorCode);
            ++dispatch->index;
            ZURO_LOGF_DEBUG(kSubject, "(id=%p) Credentials provider chain invoking chain member #%zu",
                            static_cast<const void*>(&chain), dispatch->index);
            Ask(dispatch);
            return;
        }
        ZURO_LOGF_INFO(kSubject,
                       "(id=%p) Credentials provider chain callback terminating on index %zu, with %s credentials and "
                       "error code %d",
                       static_cast<const void*>(&chain), dispatch->index + 1, Validity(credentials), errorCode);
        dispatch->callback(credentials, errorCode);
    }

    std::vector<std::shared_ptr<ICredentialsProvider>> m_members;
    bool m_reuseLastProvider;
    std::vector<std::string> m_memberNames;
    mutable std::atomic<std::size_t> m_pinned{kNothingPinned};
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeChainSource(ChainSourceOptions options) {
    for (const auto& member : options.members) {
        if (!member) return nullptr;
    }
    return std::make_shared<ChainSource>(std::move(options));
}

}  // namespace Zuro::Crt::Auth
