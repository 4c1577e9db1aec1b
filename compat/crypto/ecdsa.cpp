/*
 * Moves ECDSA keys and signatures between raw fixed-width bytes and OpenSSL's EVP objects. Import
 * and generate both end in Wrap, which ties an EVP_PKEY to its curve and to a flag for the private
 * half; later calls read the curve back to learn how wide each raw field is. When a private scalar
 * is imported, its public point is computed and compared with any given one before FromData builds
 * the key. Signing turns OpenSSL's DER into raw r||s, and verifying goes the other way. The caller
 * owns each returned handle until it is passed to compat_crypto_ec_key_free.
 */
#include "compat/crypto/ecdsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>
#include <new>
#include <vector>

// The handle owns pkey. The curve is kept beside it because it fixes the width of the raw fields:
// 32 bytes each for P-256, 48 for P-384.
struct compat_crypto_ec_key {
    compat_crypto_ec_curve curve;
    EVP_PKEY* pkey;
    // Set once, when the key is wrapped; export and signing refuse a key without it before they
    // write to the caller's buffers.
    bool has_private;
};

namespace {

// One overload per OpenSSL type, so that an early return frees whatever was made so far. BIGNUMs
// take the clearing free because some of them hold the private scalar.
struct Deleter {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
    void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
    void operator()(EC_POINT* point) const { EC_POINT_free(point); }
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

// Any value but P-256 maps to P-384, here and in GroupNid, so callers first turn away unknown
// curves by their coordinate size of 0.
const char* GroupName(compat_crypto_ec_curve curve) {
    return curve == COMPAT_CRYPTO_EC_P256 ? SN_X9_62_prime256v1 : SN_secp384r1;
}

int GroupNid(compat_crypto_ec_curve curve) {
    return curve == COMPAT_CRYPTO_EC_P256 ? NID_X9_62_prime256v1 : NID_secp384r1;
}

// The uncompressed point (04 || x || y) that belongs to the private scalar, or empty when d is not in
// [1, order - 1].
std::vector<uint8_t> PublicPointOf(const EC_GROUP* group, const BIGNUM* d, size_t size) {
    Owned<BN_CTX> bn_ctx(BN_CTX_new());
    Owned<EC_POINT> point(EC_POINT_new(group));
    if (!bn_ctx || !point || BN_is_zero(d) || BN_cmp(d, EC_GROUP_get0_order(group)) >= 0) return {};
    if (EC_POINT_mul(group, point.get(), d, nullptr, nullptr, bn_ctx.get()) != 1) return {};
    // One format byte and two coordinates: 65 bytes for P-256, 97 for P-384.
    std::vector<uint8_t> encoded(2 * size + 1);
    if (EC_POINT_point2oct(group, point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded.data(), encoded.size(),
                           bn_ctx.get()) != encoded.size()) {
        return {};
    }
    return encoded;
}

// The caller owns the result, which is null on any failure. Without d the key is public only, and
// OpenSSL itself refuses a point that is not on the curve.
EVP_PKEY* FromData(compat_crypto_ec_curve curve, const std::vector<uint8_t>& point, const BIGNUM* d) {
    Owned<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, GroupName(curve), 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1 ||
        (d != nullptr && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d) != 1)) {
        return nullptr;
    }
    // The builder holds only pointers to the pushed point and scalar until this call copies them,
    // so both must live up to here.
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* pkey = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pkey, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    return pkey;
}

// Takes over pkey whatever happens: it ends up in the handle or, when the handle cannot be
// allocated, is freed here. A null pkey passes through as null, so callers need not check the key
// they just made.
compat_crypto_ec_key* Wrap(compat_crypto_ec_curve curve, EVP_PKEY* pkey, bool has_private) {
    if (pkey == nullptr) return nullptr;
    auto* key = new (std::nothrow) compat_crypto_ec_key{curve, pkey, has_private};
    if (key == nullptr) EVP_PKEY_free(pkey);
    return key;
}

bool BnParam(const EVP_PKEY* pkey, const char* name, uint8_t* out, size_t size) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) return false;
    Owned<BIGNUM> bn(raw);
    // Pads with zeros on the left, so a P-256 value with 31 significant bytes still fills 32; a
    // value too large for the field returns -1 and fails the comparison.
    return BN_bn2binpad(bn.get(), out, static_cast<int>(size)) == static_cast<int>(size);
}

}  // namespace

extern "C" {

size_t compat_crypto_ec_coordinate_size(compat_crypto_ec_curve curve) {
    switch (curve) {
        case COMPAT_CRYPTO_EC_P256: return 32;
        case COMPAT_CRYPTO_EC_P384: return 48;
    }
    return 0;
}

compat_crypto_ec_key* compat_crypto_ec_key_import(compat_crypto_ec_curve curve, const uint8_t* x, const uint8_t* y,
                                                  const uint8_t* d) {
    const size_t size = compat_crypto_ec_coordinate_size(curve);
    // A lone x or y counts as no point: with d the point is computed, without d the import fails.
    const bool has_point = x != nullptr && y != nullptr;
    if (size == 0 || (!has_point && d == nullptr)) return nullptr;

    std::vector<uint8_t> point;
    if (has_point) {
        point.reserve(2 * size + 1);
        // The same layout that PublicPointOf returns, which lets the two points be compared byte
        // by byte.
        point.push_back(0x04);
        point.insert(point.end(), x, x + size);
        point.insert(point.end(), y, y + size);
    }
    Owned<BIGNUM> scalar;
    if (d != nullptr) {
        Owned<EC_GROUP> group(EC_GROUP_new_by_curve_name(GroupNid(curve)));
        scalar.reset(BN_bin2bn(d, static_cast<int>(size), nullptr));
        if (!group || !scalar) return nullptr;
        std::vector<uint8_t> derived = PublicPointOf(group.get(), scalar.get(), size);
        // A key pair whose halves disagree would sign what its own public key rejects.
        if (derived.empty() || (has_point && derived != point)) return nullptr;
        point = std::move(derived);
    }
    return Wrap(curve, FromData(curve, point, scalar.get()), d != nullptr);
}

compat_crypto_ec_key* compat_crypto_ec_key_generate(compat_crypto_ec_curve curve) {
    if (compat_crypto_ec_coordinate_size(curve) == 0) return nullptr;
    return Wrap(curve, EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", GroupName(curve)), true);
}

bool compat_crypto_ec_key_export_private(const compat_crypto_ec_key* key, uint8_t* x, uint8_t* y, uint8_t* d) {
    const size_t size = compat_crypto_ec_coordinate_size(key->curve);
    return key->has_private && BnParam(key->pkey, OSSL_PKEY_PARAM_EC_PUB_X, x, size) &&
           BnParam(key->pkey, OSSL_PKEY_PARAM_EC_PUB_Y, y, size) &&
           BnParam(key->pkey, OSSL_PKEY_PARAM_PRIV_KEY, d, size);
}

bool compat_crypto_ec_key_sign_digest(const compat_crypto_ec_key* key, const uint8_t* digest, size_t digest_len,
                                      uint8_t* raw_signature) {
    const size_t size = compat_crypto_ec_coordinate_size(key->curve);
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr));
    size_t der_len = 0;
    // The call with a null buffer only asks for an upper bound on the DER size. The second call
    // sets der_len to the real length, often shorter, so the parser below is given der_len and not
    // the vector's size.
    if (!key->has_private || !ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &der_len, digest, digest_len) != 1) {
        return false;
    }
    std::vector<uint8_t> der(der_len);
    if (EVP_PKEY_sign(ctx.get(), der.data(), &der_len, digest, digest_len) != 1) return false;
    const unsigned char* cursor = der.data();
    Owned<ECDSA_SIG> sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der_len)));
    if (!sig) return false;
    const BIGNUM* r = ECDSA_SIG_get0_r(sig.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(sig.get());
    // For P-256, r fills bytes 0 to 31 and s bytes 32 to 63, each padded with leading zeros that
    // DER drops.
    return BN_bn2binpad(r, raw_signature, static_cast<int>(size)) == static_cast<int>(size) &&
           BN_bn2binpad(s, raw_signature + size, static_cast<int>(size)) == static_cast<int>(size);
}

bool compat_crypto_ec_key_verify_digest(const compat_crypto_ec_key* key, const uint8_t* digest, size_t digest_len,
                                        const uint8_t* raw_signature) {
    const int size = static_cast<int>(compat_crypto_ec_coordinate_size(key->curve));
    Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(raw_signature, size, nullptr);
    BIGNUM* s = BN_bin2bn(raw_signature + size, size, nullptr);
    // Only a successful set0 hands r and s to sig. Until then they are plain pointers that must be
    // freed here, and BN_free accepts a null one.
    if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which is why it is released with
    // OPENSSL_free below.
    unsigned char* der = nullptr;
    const int der_len = i2d_ECDSA_SIG(sig.get(), &der);
    if (der_len <= 0) return false;
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr));
    // A wrong signature gives 0 and an error may give a negative value, so only an exact 1 counts
    // as valid.
    const bool valid = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                       EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(der_len), digest, digest_len) == 1;
    OPENSSL_free(der);
    return valid;
}

void compat_crypto_ec_key_free(compat_crypto_ec_key* key) {
    if (key == nullptr) return;
    EVP_PKEY_free(key->pkey);
    delete key;
}

}  // extern "C"
