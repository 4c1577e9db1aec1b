/*
 * Pins the key vocabulary: which defaults a fresh store holds, which key each sampled dialog field
 * edits, which keys are masked and which the driver reads. Expected keys and values are spelled
 * out here, so a change to a table must be repeated in these tests. The tests share no state: the
 * first compares a real ConnectionSettings with the table, and the one for an unknown field reads
 * the log through LogCapture.
 */
#include "src/lib/connection_settings/connection_keys.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ConnectionKeys, AFreshStoreHoldsExactlyTheDefaults) {
    const ConnectionSettings settings;
    // Whole maps are compared below, so an extra default fails just as a missing or altered one
    // does.
    const SettingsMap expected{
        {"AuthenticationType", "Wardix Credentials"},
        {"StrovaOutputEncOption", "NOT_SET"},
        {"Catalog", "ZuroDataCatalog"},
        {"Schema", "default"},
        {"Workgroup", "primary"},
        {"RowsToFetchPerBlock", "10000"},
        {"StrovaResultBlockSize", "67108864"},
        {"UseMultipleStrovaThreads", "0"},
        {"timeout", "120"},
        {"avenor_oidc_timeout", "120"},
        {"ReusedResultMaxAgeInMinutes", "60"},
        {"MinQueryExecutionPollingInterval", "100"},
        {"ConnectionTimeout", "0"},
        {"RequestTimeout", "10000"},
        {"MaxPollDuration", "1800000"},
        {"QueryTimeout", "0"},
        {"VerifySSL", "1"},
        {"UseSingleCatalogAndSchema", "0"},
        {"avenor_oidc_cache", "1"},
        {"browser_azure_cache", "1"},
        {"okta_cache", "0"},
        {"LorvikCredentialsCache", "0"},
        {"StringColumnLength", "255"},
        {"ComplexTypeColumnLength", "65535"},
        {"BinaryColumnLength", "32767"},
        {"UseQueryToListTables", "1"},
        {"UseWCharForStringTypes", "0"},
        {"JwtTipFileCache", "0"},
    };
    EXPECT_EQ(settings.CopySettings(), expected);
    // A dialog field whose key has no default must read as unset, which ties the field table to
    // the defaults table.
    for (const auto& [id, key] : DsnDialogFieldKeys()) {
        if (expected.count(key) == 0) {
            EXPECT_TRUE(settings.IsUnset(key)) << key;
        }
    }
}

TEST(ConnectionKeys, DialogFieldsNameTheirKeys) {
    const auto& fields = DsnDialogFieldKeys();
    EXPECT_EQ(fields.size(), 103u);
    // The set ignores case, so two identifiers bound to spellings such as "UID" and "uid" would
    // count as one key bound twice.
    std::set<std::string, CaseInsensitiveLess> keys;
    for (const auto& [id, key] : fields) EXPECT_TRUE(keys.insert(key).second) << key << " is bound twice";
    const std::pair<int32_t, const char*> samples[] = {
        {1001, "DSN"},
        {1074, "UID"},
        {1076, "PWD"},
        {1072, "AuthenticationType"},
        {1197, "LorvikEndpointOverride"},
        {1203, "QueryTimeout"},
        {1052, "UseZuroLogger"},
        {1208, "LedraEndpointOverride"},
    };
    for (const auto& [id, key] : samples) EXPECT_EQ(GetDsnNameField(id), key);
    // These keys can still arrive as text from a connection string, but no dialog field may edit
    // them.
    for (const char* unbound : {"UseResultsetStreaming", "EnableStrovaFetcher",
                                "UseSQLUnicodeTypes", "MetadataRetrievalMethod"}) {
        EXPECT_EQ(keys.count(unbound), 0u) << unbound;
    }
}

TEST(ConnectionKeys, AnUnknownDialogFieldIsTracedAndNamesNoKey) {
    // The capture has to exist before the lookup, which writes the line as it fails.
    LogCapture log;
    // 1002 directly follows 1001, the DSN field, yet edits no key: identifiers can't be taken as a
    // gapless range.
    EXPECT_EQ(GetDsnNameField(1002), "");
    EXPECT_NE(log.Text().find("GetDsnNameField: Couldn't find dsn name from dialog field: 1002 \n"), std::string::npos)
        << log.Text();
}

TEST(ConnectionKeys, SensitiveKeysAreTheCredentialsInAnyCase) {
    // "Colour" and the empty key hold no credential word; they are masked because the driver
    // doesn't read them.
    for (const char* key : {"PWD", "pwd", "ProxyPWD", "proxypwd", "client_secret", "UID", "uid", "client_id",
                            "web_identity_token", "StrovaOutputEncKEMRAKey", "SessionToken",
                            // Keys the driver does not know but whose names say they hold a credential.
                            "Password", "AccessKeyId", "SecretAccessKey", "api_token", "ClientSecret",
                            // Keys the driver does not read may be secrets under any name.
                            "PASSWD", "Passphrase", "OTP", "Cookie", "Colour", ""}) {
        EXPECT_TRUE(IsSensitiveKey(key)) << key;
    }
    // ProxyUID stays visible although UID is masked, so a match on the ending "UID" would be too
    // broad.
    for (const char* key : {"ProxyUID", "ProxyHost", "Workgroup", "Catalog", "idp_host", "TokaraEndpointOverride",
                            "AuthenticationType", "DSN", "LogPath", "listen_port"}) {
        EXPECT_FALSE(IsSensitiveKey(key)) << key;
    }
}

}  // namespace

// Every key the driver reads passes in any letter case, so a connect warns only about keys it ignores.
TEST(ConnectionKeys, KnownKeysAreTheOnesTheDriverReads) {
    for (const char* key : {"DSN", "driver", "FILEDSN", "SAVEFILE", "Workgroup", "workgroup", "PWD", "UID",
                            "ZuroRegion", "EndpointOverride", "LedraEndpointOverride", "TrustedCerts", "VerifySSL",
                            "LogLevel", "LogPath", "UseZuroLogger", "idp_host", "client_secret", "Description",
                            "MetadataRetrievalMethod", "EnableStrovaFetcher", "StringColumnLength"}) {
        EXPECT_TRUE(IsKnownConnectionKey(key)) << key;
    }
    // Near misses: "DSNX" and "PWD2" begin with a known key, so only a match of the whole key
    // rejects them.
    for (const char* key : {"Workgrup", "", "DSNX", "PWD2", "EndpointOveride"}) {
        EXPECT_FALSE(IsKnownConnectionKey(key)) << key;
    }
}
