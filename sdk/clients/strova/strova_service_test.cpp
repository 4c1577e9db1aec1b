// The object-storage client against the local object store, which checks every signature itself.
#include "sdk/clients/testing/lumara_stand_in.h"
#include "sdk/clients/strova/strova_client.h"
#include "sdk/clients/strova/strova_requests.h"
#include "sdk/clients/strova/strova_results.h"
#include "sdk/clients/strova/strova_select_handler.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/http/testing/test_server.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Zuro::Strova {
namespace {

using Lumara::Testing::LumaraStandInSuite;

class StrovaServiceTest : public LumaraStandInSuite {
protected:
    void SetUp() override {
        LumaraStandInSuite::SetUp();
        client = MakeClient("us-east-1");
    }

    static std::unique_ptr<StrovaClient> MakeClient(const std::string& region) {
        Client::ClientConfiguration base = Client::Testing::StandInConfiguration(region);
        base.endpointOverride = standIn->Url("");
        base.retryStrategy = std::make_shared<Client::DefaultRetryStrategy>(2, 1);
        return std::make_unique<StrovaClient>(Lumara::Testing::StandInCredentials(), nullptr,
                                              StrovaClientConfiguration(base));
    }

    static void PutObject(const std::string& bucket, const std::string& key, const std::string& body) {
        Utils::Json::JsonValue object;
        object.WithString("bucket", bucket).WithString("key", key).WithString("body", body);
        standIn->ModuleControl("object-store/objects", object.View().WriteCompact());
    }

    // Declares a bucket with its region and kind at the store, again past the client. The redirect
    // test depends on the region given here and the session test on the express flag.
    static void AddBucket(const std::string& name, const std::string& region, bool express) {
        Utils::Json::JsonValue bucket;
        bucket.WithString("name", name).WithString("region", region).WithBool("express", express);
        standIn->ModuleControl("object-store/buckets", bucket.View().WriteCompact());
    }

    // An empty range leaves the request's range unset, so the whole object is read. Otherwise the
    // text is passed on as it stands, for example "bytes=0-65535".
    Model::GetObjectOutcome Get(const std::string& bucket, const std::string& key, const std::string& range = {}) const {
        Model::GetObjectRequest request;
        request.SetBucket(bucket);
        request.SetKey(key);
        if (!range.empty()) request.SetRange(range);
        return client->GetObject(request);
    }

    // Reads the body stream to its end, so a second call on the same outcome would not give the
    // text again. An empty body yields an empty string: inserting nothing sets the fail bit of the
    // local stream, which str() does not look at.
    static std::string BodyOf(Model::GetObjectOutcome& outcome) {
        std::ostringstream text;
        text << outcome.GetResult().GetBodyStream().rdbuf();
        return text.str();
    }

    // Replaced in SetUp for each test. The concurrency test uses this one client from eight
    // threads at once.
    std::unique_ptr<StrovaClient> client;
};

// Makes text that is the same on each run and shifts its 26-letter cycle by one letter every 251
// characters, so bytes taken from a wrong offset are likely to differ. Index 0 gives 'a' and index
// 1 gives 'h'; index 251 gives (1757 + 1) % 26 = 16, which is 'q', where the unshifted cycle would
// give 'p'.
std::string Pattern(std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// The length is 5 * 2^30, above the 4294967296 that 32 bits can count; cut to 32 bits it would
// read 1073741824. A HEAD reply carries no body, so the test needs no transfer of that size.
TEST_F(StrovaServiceTest, HeadObjectReportsTheLengthOfAFiveGibibyteObject) {
    // The object is declared by its size, with no body in the control message.
    standIn->ModuleControl("object-store/objects", R"({"bucket":"big","key":"huge.csv","size":5368709120})");
    Model::HeadObjectRequest request;
    request.SetBucket("big");
    request.SetKey("huge.csv");
    const Model::HeadObjectOutcome outcome = client->HeadObject(request);
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(outcome.GetResult().GetContentLength(), 5368709120LL);
    // Shows that the length was read from the reply and is not merely the member's starting value.
    EXPECT_TRUE(outcome.GetResult().ContentLengthHasBeenSet());
    EXPECT_FALSE(outcome.GetResult().GetRequestId().empty());
}

// Reads parts of one object and checks bytes, length, range header and status together, so a reply
// that has the right headers but the wrong slice still fails.
TEST_F(StrovaServiceTest, RangedReadsMatchTheDigestsOfTheirBytes) {
    const std::string object = Pattern(300000);
    PutObject("results", "q/1.csv", object);
    // Both ends are inclusive, as in an HTTP byte range.
    struct Case {
        uint64_t start;
        uint64_t end;
    };
    // Covers a single byte, two ranges that meet between 65535 and 65536, and the last ten bytes,
    // ending at 299999, the object's final index.
    for (const Case range : {Case{0, 0}, Case{0, 65535}, Case{65536, 299999}, Case{299990, 299999}}) {
        Model::GetObjectOutcome outcome =
            Get("results", "q/1.csv", "bytes=" + std::to_string(range.start) + "-" + std::to_string(range.end));
        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        // The + 1 is there because the end is inclusive: 65536 to 299999 is 234464 bytes, and 0 to
        // 0 is one.
        const std::string expected = object.substr(range.start, range.end - range.start + 1);
        const std::string body = BodyOf(outcome);
        // Comparing digests keeps a failure message to two lines of 64 hex digits where the bodies
        // could fill hundreds of kilobytes.
        EXPECT_EQ(Utils::HashingUtils::HexEncode(Utils::HashingUtils::CalculateSHA256(body)),
                  Utils::HashingUtils::HexEncode(Utils::HashingUtils::CalculateSHA256(expected)));
        EXPECT_EQ(outcome.GetResult().GetContentLength(), static_cast<int64_t>(expected.size()));
        EXPECT_EQ(outcome.GetResult().GetContentRange(), "bytes " + std::to_string(range.start) + "-" +
                                                             std::to_string(range.end) + "/300000");
        // 206 means partial content; a server that ignored the range would answer 200 with the
        // whole object.
        EXPECT_EQ(static_cast<int>(outcome.GetResult().GetHttpResponseCode()), 206);
    }
}

// The three keys differ only in their slashes, and a client that tidied the path would merge them.
// Each has its own body, so the text that comes back tells which object was really read.
TEST_F(StrovaServiceTest, ObjectKeysKeepEverySlash) {
    PutObject("results", "a/b.csv", "single");
    PutObject("results", "a//b.csv", "double");
    PutObject("results", "/a/b.csv", "leading");
    for (const auto& [key, body] : std::vector<std::pair<std::string, std::string>>{
             {"a/b.csv", "single"}, {"a//b.csv", "double"}, {"/a/b.csv", "leading"}}) {
        Model::GetObjectOutcome outcome = Get("results", key);
        // The key goes into the message because the loop has no trace of its own to say which one
        // failed.
        ASSERT_TRUE(outcome.IsSuccess()) << key << ": " << outcome.GetError().GetExceptionName() << " "
                                     << static_cast<int>(outcome.GetError().GetResponseCode()) << " "
                                     << outcome.GetError().GetMessage();
        EXPECT_EQ(BodyOf(outcome), body) << key;
    }
}

// Two failures arise in the client, before there is a reply, and two come from the store. Both
// sorts have to give the caller a type, a name and a message through the same outcome.
TEST_F(StrovaServiceTest, FailuresCarryTheirTypesAndMessages) {
    PutObject("results", "there.csv", "x");
    // A null bucket or key means the setter is not called at all, which is different from setting
    // an empty string.
    struct Case {
        const char* bucket;
        const char* key;
        int type;
        const char* exception;
        const char* message;
        int status;
    };
    // The status is -1 where a required field is missing, because no HTTP response exists to take
    // one from. The other two rows carry the store's own 404, and their types tell a missing key
    // (142) from a missing bucket (141).
    const Case cases[] = {
        {nullptr, "there.csv", 9, "MISSING_PARAMETER", "Missing required field [Bucket]", -1},
        {"results", nullptr, 9, "MISSING_PARAMETER", "Missing required field [Key]", -1},
        {"results", "missing.csv", 142, "NoSuchKey", "The specified key does not exist.", 404},
        {"nowhere", "there.csv", 141, "NoSuchBucket", "The specified bucket does not exist.", 404},
    };
    for (const Case& c : cases) {
        Model::GetObjectRequest request;
        if (c.bucket) request.SetBucket(c.bucket);
        if (c.key) request.SetKey(c.key);
        const Model::GetObjectOutcome outcome = client->GetObject(request);
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(static_cast<int>(outcome.GetError().GetErrorType()), c.type) << c.message;
        EXPECT_EQ(outcome.GetError().GetExceptionName(), c.exception);
        EXPECT_EQ(outcome.GetError().GetMessage(), c.message);
        EXPECT_EQ(static_cast<int>(outcome.GetError().GetResponseCode()), c.status);
    }
    // HeadObject has a request type of its own, so its check for a missing key is exercised
    // separately from GetObject's.
    Model::HeadObjectRequest head;
    head.SetBucket("results");
    const Model::HeadObjectOutcome missingKey = client->HeadObject(head);
    ASSERT_FALSE(missingKey.IsSuccess());
    EXPECT_EQ(missingKey.GetError().GetMessage(), "Missing required field [Key]");
}

// The status line alone cannot decide success: the store is told to answer one write with an error
// document in the body, and the client has to look inside before it reports the outcome.
TEST_F(StrovaServiceTest, ASuccessfulReplyCarryingAnErrorDocumentIsAFailure) {
    standIn->ModuleControl("object-store/error-in-body",
                           R"({"code":"NoSuchKey","message":"Gone while writing","times":1})");
    Model::PutObjectRequest request;
    request.SetBucket("results");
    request.SetKey("new.csv");
    request.SetBody(std::make_shared<std::stringstream>("payload"));
    const Model::PutObjectOutcome outcome = client->PutObject(request);
    ASSERT_FALSE(outcome.IsSuccess());
    // The same number a missing key gives with a 404 in the test above, so the type follows the
    // error's name and not the status.
    EXPECT_EQ(static_cast<int>(outcome.GetError().GetErrorType()), 142);
    EXPECT_EQ(outcome.GetError().GetMessage(), "Gone while writing");
    // The request id has to survive on the error as well, since a failed outcome has no usable
    // result to ask.
    EXPECT_FALSE(outcome.GetError().GetRequestId().empty());
}

// Header names arrive in the case the service writes them; the results look them up by their lower-case name.
TEST_F(StrovaServiceTest, ARequestIdSentInCapitalsStillFillsTheResult) {
    // Script takes a JSON array of answers, hence the brackets around a single one. The body is
    // empty, so the request id and the charge can come from nothing but the headers.
    standIn->Script("[" +
                    Lumara::Testing::ScriptedAnswer(
                        200, "", R"({"X-Vlr-Request-Id": "RID-CAPITALS", "X-Vlr-Request-Charged": "requester"})") +
                    "]");
    Model::PutObjectAclRequest request;
    request.SetBucket("results");
    request.SetKey("report.csv");
    const Model::PutObjectAclOutcome outcome = client->PutObjectAcl(request);
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(outcome.GetResult().GetRequestId(), "RID-CAPITALS");
    // The charge header is written in capitals too, so the lookup is checked for an enumeration as
    // well as for a plain string.
    EXPECT_EQ(outcome.GetResult().GetRequestCharged(), Model::RequestCharged::requester);
}

// Uploads one body three ways: with the default checksum, with a chosen algorithm, and with a
// wrong checksum supplied by the caller. The store's answers show which checksum it verified.
TEST_F(StrovaServiceTest, UploadsCarryAChecksumThatTheStoreVerifies) {
    // Over one block of the chunked encoding, so the trailer follows several chunks.
    AddBucket("results", "us-east-1", false);
    const std::string object = Pattern(70000);
    // Makes a new stream for each upload, because sending a body reads its stream to the end. The
    // adjustment runs last, so it can change anything set before it.
    const auto upload = [&](const std::string& key, const std::function<void(Model::PutObjectRequest&)>& adjust) {
        Model::PutObjectRequest request;
        request.SetBucket("results");
        request.SetKey(key);
        request.SetBody(std::make_shared<std::stringstream>(object));
        adjust(request);
        return client->PutObject(request);
    };
    // The store computes CRC64/NVME itself and answers the checksum it verified.
    const Model::PutObjectOutcome byDefault = upload("up/default.bin", [](Model::PutObjectRequest&) {});
    ASSERT_TRUE(byDefault.IsSuccess()) << byDefault.GetError().GetMessage();
    EXPECT_FALSE(byDefault.GetResult().GetChecksumCRC64NVME().empty());
    Model::GetObjectOutcome stored = Get("results", "up/default.bin");
    ASSERT_TRUE(stored.IsSuccess()) << stored.GetError().GetMessage();
    // Reading the object back shows that the chunk framing and the trailer were taken off and did
    // not end up in the stored bytes.
    EXPECT_EQ(BodyOf(stored), object);

    const Model::PutObjectOutcome chosen = upload("up/sha256.bin", [](Model::PutObjectRequest& request) {
        request.SetChecksumAlgorithm(Model::ChecksumAlgorithm::SHA256);
    });
    ASSERT_TRUE(chosen.IsSuccess()) << chosen.GetError().GetMessage();
    // The checksum travels as Base64 of the raw digest, not as hex, and covers the object's own
    // bytes, not their chunked form.
    EXPECT_EQ(chosen.GetResult().GetChecksumSHA256(),
              Utils::HashingUtils::Base64Encode(Utils::HashingUtils::CalculateSHA256(object)));

    // A checksum the caller supplied goes out as it is; one that does not describe the body is refused.
    const Model::PutObjectOutcome corrupted = upload("up/corrupted.bin", [&](Model::PutObjectRequest& request) {
        // Picks a checksum that cannot be the right one: should the store's verified value equal
        // the first constant, the second is sent. Both have the twelve characters that eight bytes
        // take in Base64.
        request.SetChecksumCRC64NVME(byDefault.GetResult().GetChecksumCRC64NVME() == "AAAAAAAAAAA="
                                         ? "AAAAAAAAAAE="
                                         : "AAAAAAAAAAA=");
    });
    ASSERT_FALSE(corrupted.IsSuccess());
    EXPECT_EQ(corrupted.GetError().GetExceptionName(), "BadDigest");
    // The service's error name is not one the client models, so the core keeps it in front of the message.
    EXPECT_EQ(corrupted.GetError().GetMessage(), "Unable to parse ExceptionName: BadDigest Message: The CRC64NVME you "
                                                 "specified did not match the calculated checksum.");
    EXPECT_EQ(static_cast<int>(corrupted.GetError().GetResponseCode()), 400);
    // The refusal must also leave nothing behind under the key.
    EXPECT_FALSE(Get("results", "up/corrupted.bin").IsSuccess());
}

TEST_F(StrovaServiceTest, ARedirectIsSignedAgainForTheBucketsRegion) {
    AddBucket("far", "eu-west-1", false);
    PutObject("far", "r.csv", "redirected");
    // Only a client made for "zuro-global" follows the bucket to its region; the fixture's client
    // is fixed to us-east-1 and serves as the contrast at the end of the test.
    const std::unique_ptr<StrovaClient> global = MakeClient("zuro-global");
    Model::GetObjectRequest request;
    request.SetBucket("far");
    request.SetKey("r.csv");
    Model::GetObjectOutcome outcome = global->GetObject(request);
    // Success means the second request carried a signature for eu-west-1, because the store checks
    // signatures by itself.
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    std::ostringstream body;
    body << outcome.GetResult().GetBodyStream().rdbuf();
    EXPECT_EQ(body.str(), "redirected");

    // A client of a fixed region is not redirected: the bucket's region is the caller's to fix.
    const Model::GetObjectOutcome refused = Get("far", "r.csv");
    ASSERT_FALSE(refused.IsSuccess());
    // The 301 reaches the caller as an ordinary failed outcome.
    EXPECT_EQ(static_cast<int>(refused.GetError().GetResponseCode()), 301);
}

// Eight threads read the same express object through one client. Each must get the body, and the
// store's count must show that they did not open a session apiece.
TEST_F(StrovaServiceTest, ConcurrentReadsOfAnExpressBucketShareOneSession) {
    AddBucket("fast--x-strova", "us-east-1", true);
    PutObject("fast--x-strova", "e.csv", "express");
    // Sized before the threads start, so each writes its own element and nothing is reallocated;
    // this is why no lock is needed.
    std::vector<std::string> bodies(8);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        readers.emplace_back([&, i] {
            Model::GetObjectOutcome outcome = Get("fast--x-strova", "e.csv");
            // A failed read leaves its error message in the slot, so the comparison after the join
            // prints the reason.
            bodies[i] = outcome.IsSuccess() ? BodyOf(outcome) : outcome.GetError().GetMessage();
        });
    }
    // The bodies may be read only after each thread has been joined; before that, reading them
    // would race with the writers.
    for (std::thread& reader : readers) reader.join();
    for (const std::string& body : bodies) EXPECT_EQ(body, "express");
    // Compared as exact text, so the bucket must have one session and no other bucket may have
    // any.
    EXPECT_EQ(standIn->ModuleControl("object-store/sessions"), R"({"sessions":{"fast--x-strova":1}})");
}

TEST_F(StrovaServiceTest, AnExpressBucketWithoutASessionSendsNothingUnsigned) {
    // Not an express bucket at the store: CreateSession is refused, so the read must fail, not go out unsigned.
    PutObject("slow--x-strova", "e.csv", "not express");
    const Model::GetObjectOutcome outcome = Get("slow--x-strova", "e.csv");
    ASSERT_FALSE(outcome.IsSuccess());
    // This text comes from the client's signing step and not from a store reply, which shows that
    // the read stopped before it was sent.
    EXPECT_EQ(outcome.GetError().GetMessage(), "SDK failed to sign the request");
}

// Reads through curl, which knows nothing of the SDK or its credentials, so the URL by itself must
// carry all that the store needs.
TEST_F(StrovaServiceTest, PresignedUrlsReadTheObjectWithCurl) {
    PutObject("results", "shared/p.csv", "presigned body");
    const std::string url = client->GeneratePresignedUrl("results", "shared/p.csv", Http::HttpMethod::HTTP_GET, 300);
    ASSERT_FALSE(url.empty());
    // The single quotes keep the shell from acting on the & signs between the query parameters.
    // The CA file is passed because the test server's certificate is not one curl would accept by
    // default.
    const std::string command =
        "curl --silent --show-error --cacert '" + Http::Testing::MakeTestCertificates().caFile + "' '" + url + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (const std::size_t read = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, read);
    // Checked after the output has been read to its end; closing the pipe earlier could make curl
    // fail while it is still writing.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(output, "presigned body");

    // Swaps the key in the path for another of the same length and keeps the query, so the
    // signature made for p.csv is presented for q.csv. The 12 is the length of "shared/p.csv".
    const std::string tampered = url.substr(0, url.find("shared/p.csv")) + "shared/q.csv" +
                                 url.substr(url.find("shared/p.csv") + 12);
    pipe = popen(("curl --silent --cacert '" + Http::Testing::MakeTestCertificates().caFile + "' '" + tampered + "'")
                     .c_str(),
                 "r");
    ASSERT_NE(pipe, nullptr);
    // The read loop appends, so the first body has to be cleared away before the second reply is
    // collected.
    output.clear();
    while (const std::size_t read = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, read);
    // The exit status is not checked here: without --fail, curl counts a refused request as a
    // finished transfer. The body is what tells the refusal.
    pclose(pipe);
    EXPECT_NE(output.find("signature"), std::string::npos) << output;
}

// A template, because each operation has its own outcome type. It returns an AssertionResult, so
// ASSERT_TRUE prints the error's name and message where a plain bool would print just "false". The
// error is read on failure alone.
template <typename Outcome>
testing::AssertionResult Succeeded(const Outcome& outcome) {
    if (outcome.IsSuccess()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << outcome.GetError().GetExceptionName() << ": "
                                       << outcome.GetError().GetMessage();
}

// Each configuration is written as the request's XML body under its query marker, read back by the result's
// parser, and removed; the store keeps documents whole, so what comes back is what the client wrote.
TEST_F(StrovaServiceTest, BucketConfigurationsAreWrittenReadAndRemoved) {
    AddBucket("results", "us-east-1", false);
    Model::LifecycleRule rule;
    // The & has to be escaped in the XML and turned back on reading, which the comparison of the
    // ID below checks.
    rule.SetID("expire & archive");
    rule.SetStatus(Model::ExpirationStatus::Enabled);
    // The size limit is above 32 bits, so a narrower type on either the writing or the reading
    // side would change it.
    rule.SetFilter(Model::LifecycleRuleFilter().WithPrefix("tmp/").WithObjectSizeGreaterThan(5368709120LL));
    rule.SetExpiration(Model::LifecycleExpiration().WithDays(30));
    // Two entries of one repeated element; their order is checked by looking at the second after
    // the round trip.
    rule.SetTransitions({Model::Transition().WithDays(1).WithStorageClass(Model::TransitionStorageClass::HOLVAR),
                         Model::Transition().WithDays(7).WithStorageClass(Model::TransitionStorageClass::DEEP_ARCHIVE)});
    Model::PutBucketLifecycleConfigurationRequest putLifecycle;
    putLifecycle.SetBucket("results");
    putLifecycle.SetLifecycleConfiguration(Model::BucketLifecycleConfiguration().WithRules({rule}));
    ASSERT_TRUE(Succeeded(client->PutBucketLifecycleConfiguration(putLifecycle)));

    Model::GetBucketLifecycleConfigurationRequest getLifecycle;
    getLifecycle.SetBucket("results");
    const auto lifecycle = client->GetBucketLifecycleConfiguration(getLifecycle);
    ASSERT_TRUE(Succeeded(lifecycle));
    ASSERT_EQ(lifecycle.GetResult().GetRules().size(), 1u);
    // A reference into the outcome, valid as long as lifecycle is.
    const Model::LifecycleRule& read = lifecycle.GetResult().GetRules()[0];
    EXPECT_EQ(read.GetID(), "expire & archive");
    EXPECT_EQ(read.GetStatus(), Model::ExpirationStatus::Enabled);
    EXPECT_EQ(read.GetFilter().GetObjectSizeGreaterThan(), 5368709120LL);
    EXPECT_EQ(read.GetExpiration().GetDays(), 30);
    ASSERT_EQ(read.GetTransitions().size(), 2u);
    EXPECT_EQ(read.GetTransitions()[1].GetStorageClass(), Model::TransitionStorageClass::DEEP_ARCHIVE);
    // Nothing was set for this member, so it must come back unset and not as an empty element the
    // client wrote.
    EXPECT_FALSE(read.NoncurrentVersionExpirationHasBeenSet());

    Model::CORSRule cors;
    cors.SetAllowedMethods({"GET", "HEAD"});
    cors.SetAllowedOrigins({"https://example.test"});
    cors.SetMaxAgeSeconds(600);
    Model::PutBucketCorsRequest putCors;
    putCors.SetBucket("results");
    // The second rule has nothing but an ID, which shows that the methods and age of the first do
    // not spill over into its neighbour.
    putCors.SetCORSConfiguration(Model::CORSConfiguration().WithCORSRules({cors, Model::CORSRule().WithID("second")}));
    ASSERT_TRUE(Succeeded(client->PutBucketCors(putCors)));
    Model::GetBucketCorsRequest getCors;
    getCors.SetBucket("results");
    const auto rules = client->GetBucketCors(getCors);
    ASSERT_TRUE(Succeeded(rules));
    ASSERT_EQ(rules.GetResult().GetCORSRules().size(), 2u);
    EXPECT_EQ(rules.GetResult().GetCORSRules()[0].GetAllowedMethods(), (std::vector<std::string>{"GET", "HEAD"}));
    EXPECT_EQ(rules.GetResult().GetCORSRules()[0].GetMaxAgeSeconds(), 600);
    EXPECT_EQ(rules.GetResult().GetCORSRules()[1].GetID(), "second");

    Model::WebsiteConfiguration site;
    site.SetIndexDocument(Model::IndexDocument().WithSuffix("index.html"));
    // Condition and redirect are nested two levels deep, so this checks that inner shapes are
    // written and read inside their own parents.
    site.SetRoutingRules({Model::RoutingRule()
                              .WithCondition(Model::Condition().WithHttpErrorCodeReturnedEquals("404"))
                              .WithRedirect(Model::Redirect().WithProtocol(Model::Protocol::https))});
    Model::PutBucketWebsiteRequest putSite;
    putSite.SetBucket("results");
    putSite.SetWebsiteConfiguration(site);
    ASSERT_TRUE(Succeeded(client->PutBucketWebsite(putSite)));
    Model::GetBucketWebsiteRequest getSite;
    getSite.SetBucket("results");
    const auto website = client->GetBucketWebsite(getSite);
    ASSERT_TRUE(Succeeded(website));
    EXPECT_EQ(website.GetResult().GetIndexDocument().GetSuffix(), "index.html");
    ASSERT_EQ(website.GetResult().GetRoutingRules().size(), 1u);
    EXPECT_EQ(website.GetResult().GetRoutingRules()[0].GetCondition().GetHttpErrorCodeReturnedEquals(), "404");
    EXPECT_EQ(website.GetResult().GetRoutingRules()[0].GetRedirect().GetProtocol(), Model::Protocol::https);
    // An index document was given and no general redirect, so this member must stay unset.
    EXPECT_FALSE(website.GetResult().RedirectAllRequestsToHasBeenSet());

    // The policy travels as the caller's own stream both ways.
    Model::PutBucketPolicyRequest putPolicy;
    putPolicy.SetBucket("results");
    putPolicy.SetBody(std::make_shared<std::stringstream>(R"({"Version":"2012-10-17","Statement":[]})"));
    ASSERT_TRUE(Succeeded(client->PutBucketPolicy(putPolicy)));
    Model::GetBucketPolicyRequest getPolicy;
    getPolicy.SetBucket("results");
    // Not const, unlike the other outcomes here, because its stream is read below.
    Model::GetBucketPolicyOutcome policy = client->GetBucketPolicy(getPolicy);
    ASSERT_TRUE(Succeeded(policy));
    std::ostringstream policyText;
    policyText << policy.GetResult().GetPolicyStream().rdbuf();
    EXPECT_EQ(policyText.str(), R"({"Version":"2012-10-17","Statement":[]})");

    Model::DeleteBucketLifecycleRequest deleteLifecycle;
    deleteLifecycle.SetBucket("results");
    ASSERT_TRUE(Succeeded(client->DeleteBucketLifecycle(deleteLifecycle)));
    // Reuses the request that succeeded before, so the deletion is the one thing that can account
    // for the new answer.
    const auto gone = client->GetBucketLifecycleConfiguration(getLifecycle);
    ASSERT_FALSE(gone.IsSuccess());
    EXPECT_EQ(gone.GetError().GetExceptionName(), "NoSuchLifecycleConfiguration");
    EXPECT_EQ(static_cast<int>(gone.GetError().GetResponseCode()), 404);
}

// Stores two inventories in one bucket, then reads, lists and deletes by identifier, checking each
// time that the other one is not touched or returned in its place.
TEST_F(StrovaServiceTest, IdentifierKeyedConfigurationsAreKeptApartByTheirIdentifiers) {
    AddBucket("results", "us-east-1", false);
    for (const char* id : {"daily", "weekly"}) {
        Model::InventoryConfiguration inventory;
        inventory.SetId(id);
        inventory.SetIsEnabled(true);
        inventory.SetOptionalFields({Model::InventoryOptionalField::Size, Model::InventoryOptionalField::ETag});
        // Each identifier gets its own frequency, so a mix-up would show in the schedule even if
        // the identifier came back right.
        inventory.SetSchedule(Model::InventorySchedule().WithFrequency(
            std::string(id) == "daily" ? Model::InventoryFrequency::Daily : Model::InventoryFrequency::Weekly));
        Model::PutBucketInventoryConfigurationRequest put;
        put.SetBucket("results");
        // The identifier is given twice, inside the configuration and on the request itself, where
        // it names which configuration is meant.
        put.SetId(id);
        put.SetInventoryConfiguration(inventory);
        ASSERT_TRUE(Succeeded(client->PutBucketInventoryConfiguration(put))) << id;
    }
    Model::GetBucketInventoryConfigurationRequest get;
    get.SetBucket("results");
    get.SetId("weekly");
    const auto weekly = client->GetBucketInventoryConfiguration(get);
    ASSERT_TRUE(Succeeded(weekly));
    EXPECT_EQ(weekly.GetResult().GetInventoryConfiguration().GetId(), "weekly");
    EXPECT_EQ(weekly.GetResult().GetInventoryConfiguration().GetSchedule().GetFrequency(),
              Model::InventoryFrequency::Weekly);
    EXPECT_EQ(weekly.GetResult().GetInventoryConfiguration().GetOptionalFields(),
              (std::vector<Model::InventoryOptionalField>{Model::InventoryOptionalField::Size,
                                                          Model::InventoryOptionalField::ETag}));

    Model::ListBucketInventoryConfigurationsRequest list;
    list.SetBucket("results");
    const auto listed = client->ListBucketInventoryConfigurations(list);
    ASSERT_TRUE(Succeeded(listed));
    ASSERT_EQ(listed.GetResult().GetInventoryConfigurationList().size(), 2u);
    // Two checks, because false is also what an unread flag could hold: the element must have been
    // present, and its value must be false.
    EXPECT_TRUE(listed.GetResult().IsTruncatedHasBeenSet());
    EXPECT_FALSE(listed.GetResult().GetIsTruncated());

    Model::DeleteBucketInventoryConfigurationRequest remove;
    remove.SetBucket("results");
    remove.SetId("weekly");
    ASSERT_TRUE(Succeeded(client->DeleteBucketInventoryConfiguration(remove)));
    // The same get request found the configuration before the deletion, so the error shows that
    // "weekly" is gone.
    EXPECT_EQ(client->GetBucketInventoryConfiguration(get).GetError().GetExceptionName(), "NoSuchConfiguration");
    // Only the identifier changes; "daily" must still be there, which shows that the deletion did
    // not clear the whole set.
    get.SetId("daily");
    EXPECT_TRUE(Succeeded(client->GetBucketInventoryConfiguration(get)));

    // Without an identifier nothing is sent: the store would take it for a listing.
    Model::DeleteBucketInventoryConfigurationRequest unnamed;
    unnamed.SetBucket("results");
    EXPECT_EQ(client->DeleteBucketInventoryConfiguration(unnamed).GetError().GetMessage(), "Missing required field [Id]");
}

// The two keys differ by one slash. A hold placed on "a//b.csv" has to be found there and not on
// "a/b.csv", so a path tidied on the query-marked requests would be caught.
TEST_F(StrovaServiceTest, ObjectSettingsBelongToTheObjectTheKeyNames) {
    PutObject("results", "a/b.csv", "single");
    PutObject("results", "a//b.csv", "double");
    Model::PutObjectLegalHoldRequest hold;
    hold.SetBucket("results");
    hold.SetKey("a//b.csv");
    hold.SetLegalHold(Model::ObjectLockLegalHold().WithStatus(Model::ObjectLockLegalHoldStatus::ON));
    ASSERT_TRUE(Succeeded(client->PutObjectLegalHold(hold)));

    Model::GetObjectLegalHoldRequest read;
    read.SetBucket("results");
    read.SetKey("a//b.csv");
    const auto held = client->GetObjectLegalHold(read);
    ASSERT_TRUE(Succeeded(held));
    EXPECT_EQ(held.GetResult().GetLegalHold().GetStatus(), Model::ObjectLockLegalHoldStatus::ON);
    // This object exists but has no hold, so the error is about the setting; the absent key below
    // gets NoSuchKey instead.
    read.SetKey("a/b.csv");
    EXPECT_EQ(client->GetObjectLegalHold(read).GetError().GetExceptionName(), "NoSuchObjectLockConfiguration");
    read.SetKey("a/missing.csv");
    EXPECT_EQ(client->GetObjectLegalHold(read).GetError().GetExceptionName(), "NoSuchKey");
}

// The store reads access lists with a namespace-aware parser: a grantee whose kind is not the attribute "type"
// of the declared schema-instance namespace is refused, and replies carry the kind the same way.
TEST_F(StrovaServiceTest, AccessListsCarryTheGranteeKindsBothWays) {
    PutObject("results", "q/1.csv", "a,b\n");
    Model::GetBucketAclRequest getBucket;
    getBucket.SetBucket("results");
    const auto initial = client->GetBucketAcl(getBucket);
    ASSERT_TRUE(Succeeded(initial));
    // Before anything is written the store answers with one grant that gives the bucket's owner
    // full control. This checks the reading side by itself, before the client's own lists are
    // involved.
    ASSERT_EQ(initial.GetResult().GetGrants().size(), 1u);
    EXPECT_EQ(initial.GetResult().GetGrants()[0].GetGrantee().GetType(), Model::Type::CanonicalUser);
    EXPECT_EQ(initial.GetResult().GetGrants()[0].GetGrantee().GetID(), initial.GetResult().GetOwner().GetID());
    EXPECT_EQ(initial.GetResult().GetGrants()[0].GetPermission(), Model::Permission::FULL_CONTROL);

    // One grantee is named by URI and the other by an email address with an & in it, so the kinds
    // and the escaping are both tested on the way out and back.
    const std::vector<Model::Grant> grants{
        Model::Grant()
            .WithGrantee(Model::Grantee().WithType(Model::Type::Group).WithURI("http://acs.example/groups/AllUsers"))
            .WithPermission(Model::Permission::READ),
        Model::Grant()
            .WithGrantee(Model::Grantee().WithType(Model::Type::VelarinCustomerByEmail).WithEmailAddress("a&b@x.test"))
            .WithPermission(Model::Permission::WRITE_ACP)};
    Model::PutBucketAclRequest putBucket;
    putBucket.SetBucket("results");
    putBucket.SetAccessControlPolicy(Model::AccessControlPolicy().WithGrants(grants));
    ASSERT_TRUE(Succeeded(client->PutBucketAcl(putBucket)));
    Model::PutObjectAclRequest putObject;
    putObject.SetBucket("results");
    putObject.SetKey("q/1.csv");
    // The object gets the second grant alone, so its list of one cannot be confused with the
    // bucket's list of two.
    putObject.SetAccessControlPolicy(Model::AccessControlPolicy().WithGrants({grants[1]}));
    ASSERT_TRUE(Succeeded(client->PutObjectAcl(putObject)));

    const auto bucketAcl = client->GetBucketAcl(getBucket);
    ASSERT_TRUE(Succeeded(bucketAcl));
    ASSERT_EQ(bucketAcl.GetResult().GetGrants().size(), 2u);
    // Refers into bucketAcl, which has to outlive it.
    const Model::Grantee& group = bucketAcl.GetResult().GetGrants()[0].GetGrantee();
    EXPECT_EQ(group.GetType(), Model::Type::Group);
    EXPECT_EQ(group.GetURI(), "http://acs.example/groups/AllUsers");
    EXPECT_EQ(bucketAcl.GetResult().GetGrants()[1].GetGrantee().GetType(), Model::Type::VelarinCustomerByEmail);
    EXPECT_EQ(bucketAcl.GetResult().GetGrants()[1].GetGrantee().GetEmailAddress(), "a&b@x.test");
    EXPECT_EQ(bucketAcl.GetResult().GetGrants()[1].GetPermission(), Model::Permission::WRITE_ACP);

    Model::GetObjectAclRequest getObject;
    getObject.SetBucket("results");
    getObject.SetKey("q/1.csv");
    const auto objectAcl = client->GetObjectAcl(getObject);
    ASSERT_TRUE(Succeeded(objectAcl));
    ASSERT_EQ(objectAcl.GetResult().GetGrants().size(), 1u);
    EXPECT_EQ(objectAcl.GetResult().GetGrants()[0].GetGrantee().GetType(), Model::Type::VelarinCustomerByEmail);

    // A grantee without its kind is not a valid list.
    Model::PutBucketAclRequest untyped;
    untyped.SetBucket("results");
    // The ID is filled in and only the kind is left out, so the refusal comes from the missing
    // attribute and not from an empty grantee.
    untyped.SetAccessControlPolicy(Model::AccessControlPolicy().WithGrants(
        {Model::Grant().WithGrantee(Model::Grantee().WithID("u1")).WithPermission(Model::Permission::READ)}));
    const auto refused = client->PutBucketAcl(untyped);
    ASSERT_FALSE(refused.IsSuccess());
    EXPECT_EQ(refused.GetError().GetExceptionName(), "MalformedACLError");
}

// The encryption forms sign their headers without putting them in the URL: curl must send each of them with
// the same value, the SSE-C digest being the MD5 of the decoded key.
TEST_F(StrovaServiceTest, PresignedUrlsSignTheirEncryptionHeaders) {
    PutObject("results", "sse/p.csv", "encrypted body");
    const std::string customerKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    // Fetches the URL with curl, passing each header as its own -H argument, quoted because it
    // contains spaces. The exit status is dropped and the body returned whether the store served
    // the object or refused, so the caller judges by the text.
    auto fetch = [](const std::string& url, const std::vector<std::string>& headers) {
        std::string command = "curl --silent --cacert '" + Http::Testing::MakeTestCertificates().caFile + "'";
        for (const std::string& header : headers) command += " -H '" + header + "'";
        FILE* pipe = popen((command + " '" + url + "'").c_str(), "r");
        std::string output;
        char buffer[256];
        while (const std::size_t read = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, read);
        pclose(pipe);
        return output;
    };
    // The headers are those curl must send for the signature to hold. Each case needs at least
    // one, because the loop below drops the last.
    struct Case {
        std::string url;
        std::vector<std::string> headers;
    };
    const Case cases[] = {
        {client->GeneratePresignedUrlWithSSEAES256("results", "sse/p.csv", Http::HttpMethod::HTTP_GET, 300),
         {"x-vlr-server-side-encryption: AES256"}},
        {client->GeneratePresignedUrlWithSSEKEMRA("results", "sse/p.csv", Http::HttpMethod::HTTP_GET, "key-1", 300),
         {"x-vlr-server-side-encryption: zuro:kemra", "x-vlr-server-side-encryption-zuro-kemra-key-id: key-1"}},
        {client->GeneratePresignedUrlWithSSEC("results", "sse/p.csv", Http::HttpMethod::HTTP_GET, customerKey, 300),
         {"x-vlr-server-side-encryption-customer-algorithm: AES256",
          "x-vlr-server-side-encryption-customer-key: " + customerKey,
          "x-vlr-server-side-encryption-customer-key-md5: tP/LI3N87DFaSk0aoqYgzg=="}},
        // The caller's own value of a header wins over the form's.
        {client->GeneratePresignedUrlWithSSEAES256("results", "sse/p.csv", Http::HttpMethod::HTTP_GET,
                                                   Http::HeaderValueCollection{{"x-vlr-server-side-encryption", "zuro:kemra"}},
                                                   300),
         {"x-vlr-server-side-encryption: zuro:kemra"}},
        // Also when the caller writes the digest's name with its capitals.
        {client->GeneratePresignedUrlWithSSEC(
             "results", "sse/p.csv", Http::HttpMethod::HTTP_GET,
             Http::HeaderValueCollection{{"x-vlr-server-side-encryption-customer-key-MD5", "callers-digest"}},
             customerKey, 300),
         {"x-vlr-server-side-encryption-customer-algorithm: AES256",
          "x-vlr-server-side-encryption-customer-key: " + customerKey,
          "x-vlr-server-side-encryption-customer-key-md5: callers-digest"}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.url.empty());
        // The encryption value must not have slipped into the query, where it would make the
        // header unnecessary.
        EXPECT_EQ(c.url.find("AES256"), std::string::npos) << c.url;
        EXPECT_EQ(fetch(c.url, c.headers), "encrypted body") << c.url;
        // Leaves out the last header. For the cases with a single header, that means sending none;
        // the store must then complain about the signature, which proves that the header was part
        // of it.
        std::vector<std::string> missingOne(c.headers.begin(), c.headers.end() - 1);
        EXPECT_NE(fetch(c.url, missingOne).find("signature"), std::string::npos) << c.url;
    }
}

// The selection runs at the store (DuckDB over the CSV object); its reply is an event stream that reaches the
// request's handler while it arrives: records, the byte counts, then the end, or an error in the stream.
TEST_F(StrovaServiceTest, SelectionsDeliverRecordsStatsAndTheEndThroughTheHandler) {
    PutObject("results", "sel/people.csv", "name,age\nana,31\nbo,17\ncy,45\n");
    // The starting values stand for nothing received: -1 cannot be mistaken for a count of zero
    // bytes, and ended stays false unless "End" arrives.
    struct Received {
        std::string records;
        int64_t bytesReturned = -1;
        bool ended = false;
        std::string error;
    };
    // Runs one selection and collects what the handler is told. The callbacks write through
    // references into the caller's Received, which must live until the call returns.
    auto select = [&](const std::string& expression, Received& received) {
        Model::SelectObjectContentRequest request;
        request.SetBucket("results");
        request.SetKey("sel/people.csv");
        request.SetExpression(expression);
        request.SetExpressionType(Model::ExpressionType::SQL);
        // USE takes the first line as column names, which lets the expression refer to name and
        // age.
        request.SetInputSerialization(Model::InputSerialization().WithCSV(
            Model::CSVInput().WithFileHeaderInfo(Model::FileHeaderInfo::USE)));
        // A delimiter other than the input's comma shows that the output settings reach the store.
        request.SetOutputSerialization(
            Model::OutputSerialization().WithCSV(Model::CSVOutput().WithFieldDelimiter("|")));
        Model::SelectObjectContentHandler handler;
        handler.SetRecordsEventCallback([&](const std::vector<unsigned char>& bytes) {
            // Appends, because the records may come in several pieces that split anywhere.
            received.records.append(bytes.begin(), bytes.end());
        });
        handler.SetStatsEventCallback([&](const Model::Stats& stats) { received.bytesReturned = stats.GetBytesReturned(); });
        handler.SetEndEventCallback([&] { received.ended = true; });
        handler.SetOnErrorCallback(
            [&](const std::string& code, const std::string& message) { received.error = code + ": " + message; });
        // Set after the callbacks are in place, so it does not matter whether the request keeps a
        // copy of the handler or refers to this one.
        request.SetEventStreamHandler(handler);
        return client->SelectObjectContent(request);
    };

    Received adults;
    // The CAST makes age compare as a number. 31 and 45 pass and 17 does not, which leaves
    // "ana|31" and "cy|45" with their line breaks: 7 + 6 = 13 bytes, the count Stats must report.
    ASSERT_TRUE(Succeeded(select("SELECT name, age FROM StrovaObject WHERE CAST(age AS INTEGER) > 20 ORDER BY name",
                                 adults)));
    EXPECT_EQ(adults.records, "ana|31\ncy|45\n");
    EXPECT_EQ(adults.bytesReturned, static_cast<int64_t>(adults.records.size()));
    EXPECT_TRUE(adults.ended);
    EXPECT_EQ(adults.error, "");

    // Makes the store report an error inside the stream of the next selection.
    standIn->ModuleControl("object-store/select-fault", R"({"code":"OverMaxRecordSize","message":"Too long"})");
    Received cut;
    // The outcome still counts as a success, because the reply had begun well before the error
    // arrived. A caller learns of the failure from the error callback and from the "End" that
    // never comes, even though all three records were delivered.
    ASSERT_TRUE(Succeeded(select("SELECT name FROM StrovaObject ORDER BY name", cut)));
    EXPECT_EQ(cut.records, "ana\nbo\ncy\n");
    EXPECT_EQ(cut.error, "OverMaxRecordSize: Too long");
    EXPECT_FALSE(cut.ended);

    Received refused;
    // The expression is refused before any stream starts, so this error is in the outcome with a
    // 400 and the handler receives no records.
    const Model::SelectObjectContentOutcome invalid = select("SELECT nothing FROM", refused);
    ASSERT_FALSE(invalid.IsSuccess());
    EXPECT_EQ(invalid.GetError().GetExceptionName(), "InvalidQuery");
    EXPECT_EQ(static_cast<int>(invalid.GetError().GetResponseCode()), 400);
    EXPECT_EQ(refused.records, "");
}

// Lists three objects through a prefix and a delimiter, then deletes one and checks that reading
// it fails.
TEST_F(StrovaServiceTest, ListingsAndDeletionsRoundTrip) {
    PutObject("results", "list/a.csv", "a");
    PutObject("results", "list/b.csv", "b");
    PutObject("results", "list/sub/c.csv", "c");
    Model::ListObjectsV2Request list;
    list.SetBucket("results");
    list.SetPrefix("list/");
    // Keys with a further "/" after the prefix are grouped, so "list/sub/c.csv" appears as the
    // common prefix "list/sub/" and not among the contents.
    list.SetDelimiter("/");
    const Model::ListObjectsV2Outcome listed = client->ListObjectsV2(list);
    ASSERT_TRUE(listed.IsSuccess()) << listed.GetError().GetMessage();
    ASSERT_EQ(listed.GetResult().GetContents().size(), 2u);
    // The listing is in key order, so index 1 is "list/b.csv"; index 0 is "list/a.csv", whose
    // one-byte body gives the size below.
    EXPECT_EQ(listed.GetResult().GetContents()[1].GetKey(), "list/b.csv");
    EXPECT_EQ(listed.GetResult().GetContents()[0].GetSize(), 1);
    ASSERT_EQ(listed.GetResult().GetCommonPrefixes().size(), 1u);
    EXPECT_EQ(listed.GetResult().GetCommonPrefixes()[0].GetPrefix(), "list/sub/");

    Model::DeleteObjectRequest remove;
    remove.SetBucket("results");
    remove.SetKey("list/a.csv");
    ASSERT_TRUE(client->DeleteObject(remove).IsSuccess());
    // 142 is the type that goes with NoSuchKey in the failure test above. It is made from a number
    // because the outcome's type is compared as a CoreErrors value.
    EXPECT_EQ(Get("results", "list/a.csv").GetError().GetErrorType(), Client::CoreErrors(142));
}

}  // namespace
}  // namespace Zuro::Strova
