// The second factor of an Okta sign-in: verification of an enrolled factor, and enrolment and activation of
// the configured one.
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/base/sign_in_secrets.h"
#include "src/lib/auth/idp_http/browser_launcher.h"
#include "src/lib/auth/idp_http/identity_provider_address.h"
#include "src/lib/auth/idp_http/identity_provider_session.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/auth/saml/okta_credentials_provider.h"
#include "src/lib/auth/saml/okta_requests.h"
#include "src/lib/auth/saml/passcode_prompt.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <array>
#include <chrono>
#include <thread>

namespace {

// One row ties a value of the okta_mfa_type setting to the two texts by which Okta's JSON
// identifies a factor.
struct FactorKind {
    const char* mfa_type;
    const char* factor_type;
    const char* provider;
};

// The last two rows share a factor type and differ only in the provider, so a factor has to be
// matched on both. Only the first column is compared with the setting: "OktaVerifyWithPush" finds
// the first row, while "push" finds none.
constexpr std::array<FactorKind, 4> kFactorKinds = {{
    {"oktaverifywithpush", "push", "OKTA"},
    {"smsauthentication", "sms", "OKTA"},
    {"googleauthenticator", "token:software:totp", "GOOGLE"},
    {"oktaverifywithtotp", "token:software:totp", "OKTA"},
}};
// Pause between two push polls. With prompt answers, a wait time of 60 gives polls at about 0, 5,
// up to 55 seconds, twelve in all, and the minimum of 10 gives two.
constexpr std::chrono::seconds kPushPollPause{5};

// Independent of the locale: 'Q' becomes 'q', while digits, punctuation and the bytes of
// multi-byte UTF-8 characters come back unchanged.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The user's code, asked on the terminal (or the application's front end); the empty text is sent as it is
// and Okta's answer decides.
std::string GetPasscode() {
    LOG_TRACE("GetPasscode", "Asking for the one-time passcode");
    return PromptForPasscode();
}

// Asks Okta to send the text message by posting the state token without a passcode.
// VerifyUserPasscode later posts to the same link with the code, so this has to come first: until
// then the user has nothing to type.
void SendSmsNotification(IdentityProviderSession& session, SignInSecrets& held, const std::string& link,
                         const std::string& state_token) {
    RunIdentityProviderStep(StepAt("Okta SMS challenge", link), [&] {
        const Zuro::Utils::Json::JsonValue answer =
            SendOktaJson(session, held, link, OktaJsonBody({{"stateToken", state_token}}), "Failed to parse JSON response");
        // MFA_CHALLENGE means that the challenge is open and a code is awaited. With any other
        // status the user would be asked for a code that may never arrive.
        if (!OktaEquals(answer.View().GetString("status"), "MFA_CHALLENGE")) {
            ThrowSqlException("SMS Challenge failed", "HY000");
        }
    });
}

}  // namespace

bool OktaEquals(const std::string& left, const std::string& right) {
    // Besides settling unequal lengths early, this keeps right[i] in range in the loop. Two empty
    // texts are equal.
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (LowerAscii(left[i]) != LowerAscii(right[i])) return false;
    }
    return true;
}

std::pair<std::string, std::string> OktaMfaTypeToFactorProvider(const std::string& mfa_type) {
    for (const FactorKind& kind : kFactorKinds) {
        if (OktaEquals(mfa_type, kind.mfa_type)) return {kind.factor_type, kind.provider};
    }
    // Also reached for an empty setting, as no row has an empty name. The function has no return
    // after this call and relies on it throwing.
    ThrowSqlException("The provided MFA type is unsupported" + mfa_type, "HY000");
}

// Answers MFA_REQUIRED: looks through the factors the user has enrolled for the one configured in
// okta_mfa_type, completes it and returns the session token. The first match decides; if it fails,
// the error goes to the caller and no later factor is tried.
std::string OktaCredentialsProvider::AuthenticateOktaUser(IdentityProviderSession& session,
                                                         const Zuro::Utils::Json::JsonView& answer) {
    const std::string state_token = answer.GetString("stateToken");
    // Translated before the list is read, so an unsupported setting is reported as such even when
    // the user has no factors. It runs as a step of its own because no request, and so no address,
    // is involved yet.
    const auto [factor_type, provider] = RunIdentityProviderStep("Okta multi-factor verification", [&] {
        return OktaMfaTypeToFactorProvider(Settings().GetAsString("okta_mfa_type"));
    });
    const auto factors = answer.GetObject("_embedded").GetArray("factors");
    for (std::size_t i = 0; i < factors.GetLength(); ++i) {
        const Zuro::Utils::Json::JsonView factor = factors[i];
        // With "oktaverifywithtotp" configured, a Google token:software:totp entry is passed over
        // on its provider and the search goes on to the OKTA entry of the same type.
        if (!OktaEquals(factor.GetString("factorType"), factor_type) || !OktaEquals(factor.GetString("provider"), provider)) {
            continue;
        }
        const std::string link = factor.GetObject("_links").GetObject("verify").GetString("href");
        // A push is confirmed on the user's device, so this branch returns without asking for a
        // passcode.
        if (OktaEquals(provider, "OKTA") && OktaEquals(factor_type, "push")) {
            LOG_DEBUG("AuthenticateOktaUser", "[OKTA] Initiating Okta Verify Push authentication");
            return PollOktaVerifyPushStatus(session, link, state_token);
        }
        // No return in this branch: once the message is requested, SMS continues with the passcode
        // steps below, which the one-time code generators enter directly.
        if (OktaEquals(provider, "OKTA") && OktaEquals(factor_type, "sms")) {
            LOG_DEBUG("AuthenticateOktaUser", "[OKTA] Initiating SMS authentication");
            SendSmsNotification(session, StepSecrets(), link, state_token);
        }
        LOG_DEBUG("AuthenticateOktaUser", "[OKTA] Initiating passcode-based authentication");
        std::string passcode = GetPasscode();
        // Wipes the local copy when the function leaves, whether the code was accepted or the
        // verification threw.
        const WipedAtExit<std::string> wiped_passcode(passcode);
        return VerifyUserPasscode(session, link, state_token, passcode);
    }
    // Reached when the list is empty or no entry matches both texts. The lambda states its return
    // type because a body that only throws would be deduced as void, and the step's result is
    // returned here as a string.
    return RunIdentityProviderStep("Okta multi-factor verification", []() -> std::string {
        ThrowSqlException("No supported MFA authenticators found", "HY000");
    });
}

std::string OktaCredentialsProvider::PollOktaVerifyPushStatus(IdentityProviderSession& session,
                                                             const std::string& link, const std::string& state_token) {
    // The whole loop is one step, so a time-out, a rejection and a failed request are all reported
    // as the push verification at this link.
    return RunIdentityProviderStep(StepAt("Okta Verify push verification", link), [&] {
        return PollPush(session, link, state_token);
    });
}

// Posts the state token to the link until Okta reports a final result. No separate call starts the
// push: the first post and the later ones are identical. The token passed in is resent each time,
// even when an answer brings a different one.
std::string OktaCredentialsProvider::PollPush(IdentityProviderSession& session, const std::string& link,
                                              const std::string& state_token) {
    // Validation has left this at 60 when it was unset and has refused anything below 10, so at
    // least one poll is always sent.
    const std::chrono::seconds wait(Settings().GetAsInteger("okta_mfa_wait_time"));
    // A steady clock, so that setting the system time during the wait neither shortens nor extends
    // it.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Tested before each poll, not after an answer: an approval that arrives in the last
        // answer still counts, even if the limit passed while that request was running.
        if (std::chrono::steady_clock::now() - start >= wait) {
            ThrowSqlException("Request timed-out. Use Okta Wait Time to allow more time", "HY000");
        }
        // Each answer's tokens are held while this poll can still quote them: the next answer brings its own,
        // and a provider that sends a new state token every time would otherwise keep them all live.
        SignInSecrets poll_held;
        const Zuro::Utils::Json::JsonValue answer = SendOktaJson(
            session, poll_held, link, OktaJsonBody({{"stateToken", state_token}}), "Failed to parse JSON response");
        const Zuro::Utils::Json::JsonView view = answer.View();
        // Looked at before factorResult, because a successful answer need not carry one. poll_held
        // ends with this round, so the session token is handed to StepSecrets() as well before it
        // is returned.
        if (OktaEquals(view.GetString("status"), "SUCCESS")) {
            LOG_INFO("PollOktaVerifyPushStatus", "[OKTA] User successfully authenticated using Okta Verify Push");
            // The session token goes on to the next steps of the sign-in.
            StepSecrets().Hold(view.GetString("sessionToken"));
            return view.GetString("sessionToken");
        }
        if (OktaEquals(view.GetString("status"), "MFA_ENROLL")) {
            ThrowSqlException("Please enroll missing authentication factors", "HY000");
        }
        // WAITING is the only result that keeps the loop going. A refusal by the user and a push
        // that lapsed on Okta's side both end here with the same message.
        if (!OktaEquals(view.GetString("factorResult"), "WAITING")) {
            ThrowSqlException("Okta Verify Push authentication was rejected", "HY000");
        }
        // A sleep cut short by a signal is resumed: the pause is measured on the monotonic clock. It ends with
        // the connect's login time-out when that comes first, and the next poll meets it.
        const auto resume =
            std::chrono::steady_clock::now() + SignInWait(kPushPollPause, "the Okta Verify push").Limit();
        while (std::chrono::steady_clock::now() < resume) std::this_thread::sleep_until(resume);
    }
}

// Last step for each factor that uses a typed code: SMS and one-time code generators, at sign-in
// and at activation alike. The link alone decides whether the code verifies an enrolled factor or
// activates a new one.
std::string OktaCredentialsProvider::VerifyUserPasscode(IdentityProviderSession& session, const std::string& link,
                                                       const std::string& state_token, const std::string& passcode) {
    return RunIdentityProviderStep(StepAt("Okta passcode verification", link), [&] {
        // Held before it is sent: a refusal may quote it. Its digits stand inside time stamps and ids, so only
        // the passcode as a word of its own is masked.
        StepSecrets().HoldAsAWord(passcode);
        const Zuro::Utils::Json::JsonValue answer =
            SendOktaJson(session, StepSecrets(), link, OktaJsonBody({{"passCode", passcode}, {"stateToken", state_token}}),
                         "Failed to parse JSON file", "[OKTA] Failed to parse JSON response");
        // A code that Okta answers with any status other than SUCCESS ends the sign-in; there is
        // no second prompt. On success SendOktaJson has already put the session token into
        // StepSecrets().
        if (!OktaEquals(answer.View().GetString("status"), "SUCCESS")) {
            LOG_ERROR("VerifyUserPasscode", "[OKTA] Okta user could not be verified");
            ThrowSqlException("Okta user could not be verified", "HY000");
        }
        LOG_INFO("VerifyUserPasscode", "[OKTA] User successfully authenticated using passcode");
        return answer.View().GetString("sessionToken");
    });
}

// Answers MFA_ENROLL: registers the factor named by okta_mfa_type for a user who has yet to enrol
// one. Okta either completes the enrolment at once or asks for activation, which
// ActivateEnrolledMfa carries out.
std::string OktaCredentialsProvider::EnrollMfaNewUser(IdentityProviderSession& session,
                                                     const Zuro::Utils::Json::JsonView& answer) {
    const ConnectionSettings& settings = Settings();
    const std::string url = IdentityProviderOrigin(settings.GetAsString("idp_host")) + "/api/v1/authn/factors";
    LOG_TRACE("CreateOktaFactorsRequest", lumara::log_part::Concat("[OKTA] OKTA_FACTORS_URI: ", url));
    const Zuro::Utils::Json::JsonValue enrolled = RunIdentityProviderStep(StepAt("Okta factor enrolment", url), [&] {
        // Inside the step and ahead of the request, so an unsupported type throws before anything
        // is enrolled.
        const auto [factor_type, provider] = OktaMfaTypeToFactorProvider(settings.GetAsString("okta_mfa_type"));
        // Every member a JSON string, and the SMS profile an object built as one, whatever the texts hold.
        Zuro::Utils::Json::JsonValue body;
        body.WithString("stateToken", answer.GetString("stateToken"));
        body.WithString("factorType", factor_type);
        body.WithString("provider", provider);
        // Only SMS needs a profile, since Okta must know where to send the code. A missing number
        // throws before the request is sent, so no enrolment is left half done.
        if (OktaEquals(factor_type, "sms")) {
            if (settings.IsUnset("okta_mfa_phone_number")) {
                ThrowSqlException("The phone number is not specified", "HY000");
            }
            Zuro::Utils::Json::JsonValue profile;
            profile.WithString("phoneNumber", settings.GetAsString("okta_mfa_phone_number"));
            body.WithObject("profile", std::move(profile));
        }
        // The enrolment answer's parse failure carries the parser's own message.
        Zuro::Utils::Json::JsonValue parsed =
            SendOktaJson(session, StepSecrets(), url, body.View().WriteCompact(), nullptr);
        const std::string status = parsed.View().GetString("status");
        // Both statuses are progress: the first still needs an activation, the second already
        // comes with a session token. The choice between them is made after the step, so that
        // activation reports failures under its own names.
        if (!OktaEquals(status, "MFA_ENROLL_ACTIVATE") && !OktaEquals(status, "SUCCESS")) {
            ThrowSqlException("The factor enrollment failed.", "HY000");
        }
        return parsed;
    });
    // The view passed on reads from `enrolled`, which therefore has to outlive the call.
    if (OktaEquals(enrolled.View().GetString("status"), "MFA_ENROLL_ACTIVATE")) {
        return ActivateEnrolledMfa(session, enrolled.View());
    }
    LOG_INFO("EnrollMfaNewUser", "[OKTA] User successfully enrolled and authenticated with new MFA factor");
    return enrolled.View().GetString("sessionToken");
}

// Proves that the user controls the new factor and returns the session token. The kind of factor
// is taken from Okta's answer, not from the setting.
std::string OktaCredentialsProvider::ActivateEnrolledMfa(IdentityProviderSession& session,
                                                        const Zuro::Utils::Json::JsonView& answer) {
    const Zuro::Utils::Json::JsonView factor = answer.GetObject("_embedded").GetObject("factor");
    const std::string factor_type = factor.GetString("factorType");
    // Push and one-time code factors are set up by scanning a QR code. The page is opened before
    // the prompt or the polls below, because the user can neither read off a code nor approve
    // until it has been scanned. SMS has nothing to scan.
    if (!OktaEquals(factor_type, "sms")) {
        const std::string qr_page = factor.GetObject("_embedded").GetObject("activation").GetObject("_links")
                                        .GetObject("qrcode").GetString("href");
        RunIdentityProviderStep(StepAt("Okta factor activation page", qr_page),
                                [&] { BrowserLauncher::LaunchBrowser(qr_page); });
    }
    const std::string state_token = answer.GetString("stateToken");
    // The activation address is the answer's own "next" link, not a link of the factor object
    // inside it.
    const std::string link = answer.GetObject("_links").GetObject("next").GetString("href");
    if (OktaEquals(factor_type, "sms") || OktaEquals(factor_type, "token:software:totp")) {
        LOG_TRACE("ActivateEnrolledMfa", "[OKTA] Activating SMS/TOTP factor");
        std::string passcode = GetPasscode();
        const WipedAtExit<std::string> wiped_passcode(passcode);
        return VerifyUserPasscode(session, link, state_token, passcode);
    }
    LOG_TRACE("ActivateEnrolledMfa", "[OKTA] Activating Push factor");
    // What is left is push. Its wait time starts here, once the QR page has been launched, so the
    // time the user takes to scan counts against okta_mfa_wait_time.
    return PollOktaVerifyPushStatus(session, link, state_token);
}
