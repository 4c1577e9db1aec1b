#include "runtime/auth/login_token.h"

#include "runtime/auth/auth.h"
#include "runtime/auth/expiry_seconds.h"
#include "runtime/auth/json_document.h"
#include "runtime/auth/profile_files.h"
#include "runtime/cal/ecc.h"
#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/date_time.h"
#include "runtime/common/encoding.h"
#include "runtime/common/environment.h"
#include "runtime/common/error.h"
#include "runtime/common/json.h"
#include "runtime/common/logging.h"
#include "runtime/common/secure_zero.h"
#include "runtime/common/string.h"
#include "runtime/common/uuid.h"
#include "runtime/io/pem.h"
#include "runtime/wrapper/crypto.h"
#include "runtime/wrapper/secret_file.h"

#include <cmath>

namespace Zuro::Crt::Auth::Login {
namespace {

using Json::Document;
using Json::Print;
using Json::SetStringMember;
using Json::StringMember;

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
constexpr std::size_t kCoordinateBytes = 32;

void Wipe(std::string& text) {
    if (text.capacity() > 0) zuro_secure_zero(text.data(), text.capacity());
    text.clear();
}

zuro_byte_cursor Cursor(std::string_view text) {
    return zuro_byte_cursor_from_array(text.data(), text.size());
}

std::string Text(zuro_byte_cursor cursor) {
    return std::string(reinterpret_cast<const char*>(cursor.ptr), cursor.len);
}

std::string Base64Url(zuro_allocator* allocator, std::string_view bytes) {
    zuro_byte_buf buffer{};
    if (zuro_byte_buf_init(&buffer, allocator, bytes.size() * 4 / 3 + 4) != 0) return {};
    const zuro_byte_cursor input = Cursor(bytes);
    std::string encoded =
        zuro_base64_url_encode(&input, &buffer) == 0 ? Text(zuro_byte_cursor_from_buf(&buffer)) : std::string();
    zuro_byte_buf_clean_up(&buffer);
    if (encoded.empty() && !bytes.empty()) ZURO_LOGF_ERROR(kSubject, "login token: failed to encode buffer");
    return encoded;
}

std::string IsoText(uint64_t millis) {
    zuro_date_time date{};
    zuro_date_time_init_epoch_millis(&date, millis - millis % 1000);
    zuro_byte_buf buffer{};
    if (zuro_byte_buf_init(&buffer, zuro_default_allocator(), 100) != 0) return {};
    std::string text = zuro_date_time_to_utc_time_str(&date, ZURO_DATE_FORMAT_ISO_8601, &buffer) == 0
                           ? Text(zuro_byte_cursor_from_buf(&buffer))
                           : std::string();
    zuro_byte_buf_clean_up(&buffer);
    return text;
}

// The token's DPoP key pair; null (logged) when the PEM text is not exactly one EC private key.
zuro_ecc_key_pair* DpopKeyPair(zuro_allocator* allocator, const std::string& pem) {
    zuro_array_list objects{};
    if (zuro_pem_objects_init_from_file_contents(&objects, allocator, Cursor(pem)) != 0) {
        ZURO_LOGF_ERROR(kSubject, "login token: failed to initialize pem objects");
        return nullptr;
    }
    zuro_ecc_key_pair* keyPair = nullptr;
    if (zuro_array_list_length(&objects) != 1) {
        ZURO_LOGF_ERROR(kSubject, "login token: pem object should only have one entry");
    } else {
        zuro_pem_object* object = nullptr;
        zuro_array_list_get_at_ptr(&objects, reinterpret_cast<void**>(&object), 0);
        if (object != nullptr && object->type == ZURO_PEM_TYPE_EC_PRIVATE) {
            const zuro_byte_cursor der = zuro_byte_cursor_from_buf(&object->data);
            keyPair = zuro_ecc_key_pair_new_from_asn1(allocator, &der);
        }
        if (keyPair != nullptr && (keyPair->curve_name != ZURO_CAL_ECDSA_P256 ||
                                   keyPair->pub_x.len != kCoordinateBytes || keyPair->pub_y.len != kCoordinateBytes)) {
            zuro_ecc_key_pair_release(keyPair);
            keyPair = nullptr;
        }
    }
    zuro_pem_objects_clean_up(&objects);
    if (keyPair == nullptr) ZURO_LOGF_ERROR(kSubject, "login token: failed to initialize ecc key pair");
    return keyPair;
}

std::string ProofHeader(zuro_allocator* allocator, const zuro_ecc_key_pair* keyPair) {
    const std::string x = Base64Url(allocator, Text(zuro_byte_cursor_from_buf(&keyPair->pub_x)));
    const std::string y = Base64Url(allocator, Text(zuro_byte_cursor_from_buf(&keyPair->pub_y)));
    Document header = Document::NewObject(allocator);
    zuro_json_value* jwk = zuro_json_value_new_object(allocator);
    if (!header.IsObject() || x.empty() || y.empty()) {
        if (jwk != nullptr) zuro_json_value_destroy(jwk);
        return {};
    }
    if (!Json::AddMember(header.get(), "jwk", jwk)) return {};
    // The header owns the key object from here on.
    if (!SetStringMember(allocator, jwk, "kty", "EC") || !SetStringMember(allocator, jwk, "x", x) ||
        !SetStringMember(allocator, jwk, "y", y) || !SetStringMember(allocator, jwk, "crv", "P-256") ||
        !SetStringMember(allocator, header.get(), "typ", "dpop+jwt") ||
        !SetStringMember(allocator, header.get(), "alg", "ES256")) {
        return {};
    }
    return Print(allocator, header.get(), false);
}

std::string ProofPayload(zuro_allocator* allocator, std::string_view url, uint64_t nowSeconds) {
    zuro_uuid uuid{};
    zuro_byte_buf uuidText{};
    if (zuro_uuid_init(&uuid) != 0 || zuro_byte_buf_init(&uuidText, allocator, 37) != 0) return {};
    const bool named = zuro_uuid_to_str(&uuid, &uuidText) == 0;
    const std::string jti = named ? Text(zuro_byte_cursor_from_buf(&uuidText)) : std::string();
    zuro_byte_buf_clean_up(&uuidText);
    Document payload = Document::NewObject(allocator);
    if (!named || !payload.IsObject() || !SetStringMember(allocator, payload.get(), "jti", jti) ||
        !SetStringMember(allocator, payload.get(), "htm", "POST") ||
        !SetStringMember(allocator, payload.get(), "htu", url)) {
        return {};
    }
    if (!Json::AddMember(payload.get(), "iat",
                         zuro_json_value_new_number(allocator, static_cast<double>(nowSeconds)))) {
        return {};
    }
    return Print(allocator, payload.get(), false);
}

// The raw r||s ES256 signature of the message, base64url-encoded; empty on failure.
std::string ProofSignature(zuro_allocator* allocator, const zuro_ecc_key_pair* keyPair, const std::string& message) {
    Crypto::ByteVector digest;
    Crypto::Hash hash = Crypto::Hash::CreateSHA256(allocator);
    if (!hash || !hash.ComputeOneShot(reinterpret_cast<const uint8_t*>(message.data()), message.size(), digest)) {
        ZURO_LOGF_ERROR(kSubject, "login token: failed calculate SHA256 Digest");
        return {};
    }
    zuro_byte_buf der{};
    zuro_byte_buf raw{};
    std::string signature;
    if (zuro_byte_buf_init(&der, allocator, zuro_ecc_key_pair_signature_length(keyPair)) == 0 &&
        zuro_byte_buf_init(&raw, allocator, 2 * kCoordinateBytes) == 0) {
        const zuro_byte_cursor digestCursor = zuro_byte_cursor_from_array(digest.data(), digest.size());
        if (zuro_ecc_key_pair_sign_message(keyPair, &digestCursor, &der) != 0) {
            ZURO_LOGF_ERROR(kSubject, "login token: failed sign digest");
        } else if (zuro_ecc_decode_signature_der_to_raw(allocator, zuro_byte_cursor_from_buf(&der), &raw,
                                                        kCoordinateBytes) != 0) {
            ZURO_LOGF_ERROR(kSubject, "login token: failed to decode signature");
        } else {
            signature = Base64Url(allocator, Text(zuro_byte_cursor_from_buf(&raw)));
        }
    }
    zuro_byte_buf_clean_up(&der);
    zuro_byte_buf_clean_up(&raw);
    return signature;
}

}  // namespace

Token::~Token() {
    Wipe(secretAccessKey);
    Wipe(sessionToken);
    Wipe(refreshToken);
    Wipe(idToken);
    Wipe(dpopKey);
}

RefreshAnswer::~RefreshAnswer() {
    Wipe(secretAccessKey);
    Wipe(sessionToken);
    Wipe(refreshToken);
}

std::optional<std::string> TokenPath(zuro_allocator* allocator, std::string_view loginSession,
                                     std::string_view cacheDirectory) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    std::string path;
    if (!cacheDirectory.empty()) {
        path = cacheDirectory;
    } else {
        zuro_string* home = zuro_get_home_directory(allocator);
        if (home == nullptr) {
            zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN_PATH);
            return std::nullopt;
        }
        path = std::string(zuro_string_c_str(home), home->len) + "/.zuro/login/cache/";
        zuro_string_destroy(home);
    }
    Crypto::ByteVector digest;
    Crypto::Hash hash = Crypto::Hash::CreateSHA256(allocator);
    if (!hash ||
        !hash.ComputeOneShot(reinterpret_cast<const uint8_t*>(loginSession.data()), loginSession.size(), digest)) {
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN_PATH);
        return std::nullopt;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const uint8_t byte : digest) {
        path += kDigits[byte >> 4];
        path += kDigits[byte & 0x0F];
    }
    path += ".json";
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    ZURO_LOGF_INFO(kSubject, "successfully constructed token path: %.*s", static_cast<int>(path.size()), path.c_str());
    return path;
}

std::unique_ptr<Token> ParseToken(zuro_allocator* allocator, std::string_view text, uint64_t nowMillis) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    const auto fail = [](const char* message) -> std::unique_ptr<Token> {
        ZURO_LOGF_ERROR(kSubject, "%s", message);
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN);
        return nullptr;
    };
    const Document document(allocator, text);
    if (!document.IsObject()) return fail("login token: failed to parse login token");
    const zuro_json_value* access = zuro_json_value_get_from_object_c_str(document.get(), "accessToken");
    if (access == nullptr || !zuro_json_value_is_object(access))
        return fail("login token: failed to parse accessToken");
    auto token = std::make_unique<Token>();
    std::string expiresAt;
    if (!StringMember(access, "accessKeyId", token->accessKeyId) ||
        !StringMember(access, "secretAccessKey", token->secretAccessKey) ||
        !StringMember(access, "sessionToken", token->sessionToken) || !StringMember(access, "expiresAt", expiresAt)) {
        return fail("login token: failed to parse login token");
    }
    zuro_date_time expiry{};
    const zuro_byte_cursor expiryText = Cursor(expiresAt);
    if (zuro_date_time_init_from_str_cursor(&expiry, &expiryText, ZURO_DATE_FORMAT_ISO_8601) != 0) {
        ZURO_LOGF_ERROR(kSubject, "login token: expiresAt '%.*s' is not a valid ISO-8601 date string",
                        static_cast<int>(expiresAt.size()), expiresAt.c_str());
        return fail("login token: failed to parse login token");
    }
    token->expiresAtMillis = zuro_date_time_as_millis(&expiry);
    if (!StringMember(access, "accountId", token->accountId) ||
        !StringMember(document.get(), "tokenType", token->tokenType) ||
        !StringMember(document.get(), "refreshToken", token->refreshToken) ||
        !StringMember(document.get(), "idToken", token->idToken) ||
        !StringMember(document.get(), "clientId", token->clientId) ||
        !StringMember(document.get(), "dpopKey", token->dpopKey)) {
        return fail("login token: failed to parse login token");
    }
    StringMember(document.get(), "signInRegion", token->signInRegion);
    if (token->expiresAtMillis < nowMillis) {
        ZURO_LOGF_ERROR(kSubject, "login token: token is already expired");
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_TOKEN_EXPIRED);
        return nullptr;
    }
    return token;
}

namespace {

// The token file's content; none, after an ERROR line naming the file and why, when it cannot be read or
// trusted.
std::optional<std::string> ReadTokenFile(const std::string& path) {
    compat::fs::SignInFileText read = FileSystem::ReadSecretFile(path);
    if (!read.text) {
        ZURO_LOGF_ERROR(kSubject, "login: the token file %s is not read: %s", path.c_str(),
                        read.refusal.empty() ? "there is no such file" : read.refusal.c_str());
    }
    return std::move(read.text);
}

}  // namespace

std::unique_ptr<Token> ReadToken(zuro_allocator* allocator, const std::string& path, uint64_t nowMillis) {
    std::optional<std::string> text = ReadTokenFile(path);
    if (!text) {
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN);
        return nullptr;
    }
    std::unique_ptr<Token> token = ParseToken(allocator, *text, nowMillis);
    Wipe(*text);
    return token;
}

std::optional<std::string> ReadSignInRegion(zuro_allocator* allocator, const std::string& path) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    std::optional<std::string> text = ReadTokenFile(path);
    if (!text) {
        zuro_raise_error(ZURO_ERROR_FILE_INVALID_PATH);
        return std::nullopt;
    }
    const Document document(allocator, *text);
    Wipe(*text);
    if (!document.IsObject()) {
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN);
        return std::nullopt;
    }
    std::string region;
    StringMember(document.get(), "signInRegion", region);
    return region;
}

std::string RefreshBody(zuro_allocator* allocator, const Token& token) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    Document body = Document::NewObject(allocator);
    const bool filled = body.IsObject() && SetStringMember(allocator, body.get(), "clientId", token.clientId) &&
                        SetStringMember(allocator, body.get(), "refreshToken", token.refreshToken) &&
                        SetStringMember(allocator, body.get(), "grantType", "refresh_token");
    if (!filled) {
        if (body.IsObject()) ZURO_LOGF_ERROR(kSubject, "login: failed to add string json value to parent");
        ZURO_LOGF_ERROR(kSubject, "login token: failed to build body");
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_REQUEST_BODY);
        return {};
    }
    return Print(allocator, body.get(), false);
}

std::optional<std::string> DpopProof(zuro_allocator* allocator, const Token& token, std::string_view url,
                                     uint64_t nowSeconds) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    zuro_ecc_key_pair* keyPair = DpopKeyPair(allocator, token.dpopKey);
    if (keyPair == nullptr) {
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_INVALID_PEM);
        return std::nullopt;
    }
    std::optional<std::string> proof;
    const std::string header = ProofHeader(allocator, keyPair);
    const std::string payload = ProofPayload(allocator, url, nowSeconds);
    if (header.empty() || payload.empty()) {
        ZURO_LOGF_ERROR(kSubject, "login token: failed to build dpop header");
    } else {
        const std::string encodedHeader = Base64Url(allocator, header);
        const std::string encodedPayload = Base64Url(allocator, payload);
        if (encodedHeader.empty() || encodedPayload.empty()) {
            ZURO_LOGF_ERROR(kSubject, "login token: failed to create message");
        } else {
            const std::string message = encodedHeader + "." + encodedPayload;
            const std::string signature = ProofSignature(allocator, keyPair, message);
            if (!signature.empty()) proof = message + "." + signature;
        }
    }
    zuro_ecc_key_pair_release(keyPair);
    if (!proof) zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_DPOP_HEADER);
    return proof;
}

std::optional<RefreshAnswer> ParseRefreshAnswer(zuro_allocator* allocator, std::string_view body, uint64_t nowSeconds) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    const auto fail = [](const char* message) -> std::optional<RefreshAnswer> {
        ZURO_LOGF_ERROR(kSubject, "%s", message);
        zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_REFRESH_TOKEN);
        return std::nullopt;
    };
    const Document document(allocator, body);
    if (!document.IsObject()) return fail("login token: failed to parse login token");
    const zuro_json_value* access = zuro_json_value_get_from_object_c_str(document.get(), "accessToken");
    if (access == nullptr || !zuro_json_value_is_object(access))
        return fail("login token: failed to parse accessToken");
    RefreshAnswer answer;
    double expiresIn = 0;
    const zuro_json_value* expiresInMember = zuro_json_value_get_from_object_c_str(document.get(), "expiresIn");
    if (!StringMember(access, "accessKeyId", answer.accessKeyId) ||
        !StringMember(access, "secretAccessKey", answer.secretAccessKey) ||
        !StringMember(access, "sessionToken", answer.sessionToken) || expiresInMember == nullptr ||
        zuro_json_value_get_number(expiresInMember, &expiresIn) != 0 || !std::isfinite(expiresIn) || expiresIn < 0 ||
        !StringMember(document.get(), "refreshToken", answer.refreshToken)) {
        return fail("login: failed to parse refresh token");
    }
    answer.expiresAtSeconds = HeldExpirySeconds(static_cast<double>(nowSeconds) + expiresIn);
    return answer;
}

int StoreRefresh(zuro_allocator* allocator, const std::string& path, const RefreshAnswer& answer) {
    allocator = ProfileFiles::AllocatorOrDefault(allocator);
    const auto fail = [](const char* message) {
        ZURO_LOGF_ERROR(kSubject, "%s", message);
        return zuro_raise_error(ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_WRITE_TOKEN);
    };
    const FileSystem::ScopedFileLock lock(path);
    if (!lock.Locked()) {
        ZURO_LOGF_ERROR(kSubject, "login: the refreshed token is not written: %s", lock.Refusal().c_str());
        return fail("login: failed to lock the token file");
    }
    std::optional<std::string> text = ReadTokenFile(path);
    if (!text) return fail("login: failed to read the token file again");
    const Document document(allocator, *text);
    Wipe(*text);
    zuro_json_value* access =
        document.IsObject() ? zuro_json_value_get_from_object_c_str(document.get(), "accessToken") : nullptr;
    // What is there is no longer a token: writing ours over it could only lose what it holds.
    if (access == nullptr || !zuro_json_value_is_object(access)) return fail("login: the token file is no token now");
    if (!SetStringMember(allocator, access, "accessKeyId", answer.accessKeyId) ||
        !SetStringMember(allocator, access, "secretAccessKey", answer.secretAccessKey) ||
        !SetStringMember(allocator, access, "sessionToken", answer.sessionToken) ||
        !SetStringMember(allocator, access, "expiresAt", IsoText(answer.expiresAtSeconds * 1000)) ||
        !SetStringMember(allocator, document.get(), "refreshToken", answer.refreshToken)) {
        return fail("login: failed to update the token");
    }
    std::string updated = Print(allocator, document.get(), true);
    std::string why = "the token could not be printed";
    const bool written = !updated.empty() && FileSystem::WriteSecretFileAtomically(path, updated, &why);
    Wipe(updated);
    if (!written) {
        ZURO_LOGF_ERROR(kSubject, "login: the refreshed token is used but not written: %s", why.c_str());
        return fail("Failed to write to cache file");
    }
    return 0;
}

}  // namespace Zuro::Crt::Auth::Login
