/*
 * Tests the certificate path parser and the loader built on it, by result, last error and log
 * text. Parser cases run from a table in which an empty fault means success; faults are matched
 * against the captured log, because they share one error code. The loader test checks that a
 * well-formed path is still refused and that the log says why.
 */
#include "runtime/io/system_cert_path.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/common/error.h"
#include "runtime/testing/trace_capture.h"

namespace {

// Forty digits in mixed case, so both letter branches of the hexadecimal decoding are used. They
// decode to 20 bytes that begin 01 23 45.
const std::string kThumbprint = "0123456789abcdefABCDEF0123456789abcdef01";

TEST(SystemCertPathTest, EachPartIsCheckedInTurnAndAFaultIsNamedWithThePath) {
    struct {
        std::string path;
        std::string fault;  // empty when the path is well formed
        uint32_t location;
        // Null skips the comparison, as for the 127-character name, where being accepted is the
        // point of the case.
        const char* store_name;
    } const cases[] = {
        {"CurrentUser\\My\\" + kThumbprint, "", 0x10000, "My"},
        {"currentuser\\My\\" + kThumbprint, "", 0x10000, "My"},
        {"LOCALMACHINEENTERPRISE\\Root\\" + kThumbprint, "", 0x90000, "Root"},
        {"Users\\" + std::string(127, 'n') + "\\" + kThumbprint, "", 0x60000, nullptr},
        {"", "Expected additional '\\' separator.", 0, nullptr},
        {"CurrentUser\\My", "Expected additional '\\' separator.", 0, nullptr},
        {"CurrentUser\\My\\" + kThumbprint + "\\extra", "Too many '\\' separators found.", 0, nullptr},
        {"Nowhere\\My\\" + kThumbprint,
         "System store location 'Nowhere' not recognized. Expected something like 'CurrentUser'.", 0, nullptr},
        {"CurrentUser\\" + std::string(128, 'n') + "\\" + kThumbprint, "Store name is too long.", 0, nullptr},
        {"CurrentUser\\My\\" + kThumbprint.substr(1),
         "'" + kThumbprint.substr(1) + "' should have been 40 bytes of hex encoded data", 0, nullptr},
        {"CurrentUser\\My\\", "'' should have been 40 bytes of hex encoded data", 0, nullptr},
        {"CurrentUser\\My\\" + std::string(40, 'g'),
         "'" + std::string(40, 'g') + "' should have been a hex encoded string", 0, nullptr},
    };
    runtime_testing::TraceCapture trace;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        // Without this, a message logged for an earlier case could satisfy the search for this
        // one.
        trace.Clear();
        zuro_system_cert_path parsed{};
        const int result = zuro_system_cert_path_parse(test.path.c_str(), &parsed);
        if (test.fault.empty()) {
            ASSERT_EQ(result, ZURO_OP_SUCCESS);
            EXPECT_EQ(parsed.location, test.location);
            if (test.store_name != nullptr) {
                EXPECT_STREQ(parsed.store_name, test.store_name);
            }
            EXPECT_EQ(parsed.thumbprint[0], 0x01);
            // Byte 7 comes from characters 14 and 15, "ef". Together with the first and last bytes
            // it shows that the pairs stay aligned over the full length.
            EXPECT_EQ(parsed.thumbprint[7], 0xef);
            EXPECT_EQ(parsed.thumbprint[19], 0x01);
        } else {
            EXPECT_EQ(result, ZURO_OP_ERR);
            EXPECT_EQ(zuro_last_error(), ZURO_ERROR_FILE_INVALID_PATH);
            // The prefix includes the path, so the match proves both that the path is named and
            // which part was blamed.
            const std::string expected = "static: invalid certificate path '" + test.path + "'. " + test.fault;
            EXPECT_NE(trace.Text().find(expected), std::string::npos) << trace.Text();
        }
    }
}

TEST(SystemCertPathTest, AWellFormedPathIsRefusedAtTheStoreWithTheReason) {
    runtime_testing::TraceCapture trace;
    const std::string path = "CurrentUser\\My\\" + kThumbprint;
    EXPECT_EQ(zuro_load_cert_from_system_cert_store(path.c_str()), ZURO_OP_ERR);
    // A malformed path would raise the same error, so the log checks below are what show that
    // parsing succeeded and the store was the obstacle.
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_FILE_INVALID_PATH);
    const std::string text = trace.Text();
    EXPECT_NE(text.find("static: loading certificate at windows cert manager path '" + path + "'."), std::string::npos);
    EXPECT_NE(text.find("static: invalid certificate path '" + path + "'. Failed to load cert store with error code"),
              std::string::npos);
    EXPECT_NE(text.find("this platform has no system certificate stores"), std::string::npos) << text;
}

}  // namespace
