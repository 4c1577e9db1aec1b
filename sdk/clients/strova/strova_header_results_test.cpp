// The object-storage results whose members come from the reply's headers (with at most a small body): each
// read from a reply through the generated reader, and every member it fills compared, with its kind, to the
// members the reply carried.
#include "sdk/clients/strova/testing/strova_model_printer.h"
#include "sdk/clients/testing/filled_documents.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Zuro::Strova {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The ten checksum headers with distinct values, and the members they fill.
const Headers kChecksumHeaders = {
    {"x-vlr-checksum-crc32", "c1"},       {"x-vlr-checksum-crc32c", "c2"},  {"x-vlr-checksum-crc64nvme", "c3"},
    {"x-vlr-checksum-sha1", "c4"},        {"x-vlr-checksum-sha256", "c5"},  {"x-vlr-checksum-sha512", "c6"},
    {"x-vlr-checksum-md5", "c7"},         {"x-vlr-checksum-xxhash64", "c8"}, {"x-vlr-checksum-xxhash3", "c9"},
    {"x-vlr-checksum-xxhash128", "c10"}};
// Expected members for kChecksumHeaders, as a fragment of a larger object: it has no braces and no
// comma at either end, so the case using it writes those. The values pair up by number, c2 going
// from "x-vlr-checksum-crc32c" to ChecksumCRC32C, so a header read into a neighbouring member
// shows as a mismatch. The two lists have to change together.
const char* const kChecksumMembers =
    R"("ChecksumCRC32": "c1", "ChecksumCRC32C": "c2", "ChecksumCRC64NVME": "c3", "ChecksumSHA1": "c4",
       "ChecksumSHA256": "c5", "ChecksumSHA512": "c6", "ChecksumMD5": "c7", "ChecksumXXHASH64": "c8",
       "ChecksumXXHASH3": "c9", "ChecksumXXHASH128": "c10")";
// The key id answers under both spellings of its name; the printer shows it under the first.
const Headers kEncryptionHeaders = {{"x-vlr-server-side-encryption-customer-algorithm", "AES256"},
                                    {"x-vlr-server-side-encryption-customer-key-md5", "key-md5"},
                                    {"x-vlr-server-side-encryption-zuro-kemra-key-id", "kemra-key"}};
// Spliced into the first case's expected object, after a member that ends with a comma and before
// text that begins with one. The three values differ, so two members filled from each other's
// headers would be noticed.
const char* const kEncryptionMembers =
    R"("SSECustomerAlgorithm": "AES256", "SSECustomerKeyMD5": "key-md5", "SSEKemraKeyId": "kemra-key")";

// Strings the lists together in the order given, copying each pair and dropping no duplicates, so
// a case can place the shared checksum headers among its own. In the annotation case two pairs,
// then ten, then four make sixteen headers.
Headers Join(std::initializer_list<Headers> parts) {
    Headers all;
    for (const Headers& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One reply and the members expected from it. The operation picks the printer, while body and
// headers make up the reply, so covering a further result takes a new entry in the table and no
// new code.
struct HeaderCase {
    // Shown beside a failure through SCOPED_TRACE; it takes no part in the comparison.
    const char* what;
    // Has to equal a printer's operation name exactly, otherwise the lookup finds nothing and the
    // test stops.
    const char* operation;
    const char* body;  // empty: a reply without a body
    Headers headers;
    // A std::string where the other texts are plain pointers, because some cases build it with
    // operator+ from the fragments above.
    std::string expected;  // the result's members, kinds after the keys
};

// GoogleTest makes a new fixture object for each test, so the SDK is started before and shut down
// after each test of this class.
class StrovaHeaderResultsTest : public ::testing::Test {
protected:
    // Unknown enumeration names are kept by the SDK's overflow container while the SDK runs.
    void SetUp() override { InitAPI(m_options); }
    // Runs even when a fatal assertion ended the test body early, so the SDK does not stay started
    // after a failure.
    void TearDown() override { ShutdownAPI(m_options); }

    // A member and not a local of SetUp, because ShutdownAPI takes the same options that InitAPI
    // was given, after the test body has run.
    InitApiOptions m_options;
};

// For each case this finds the operation's printer, builds a reply from the headers and body,
// prints the result read from it and compares the printout with the expected members. Members that
// stay unset are left out of the expected text: the first case has no CopyPartResult, and the
// rename lists RequestId alone although its reply also carries a charge and a version.
TEST_F(StrovaHeaderResultsTest, EachResultReadsItsHeadersAndBodyMembers) {
    // Many values sit at an edge of the readers. In the full part listing "12abc" reads as 12 and
    // " TRUE " as true, while the Bucket text keeps its outer spaces; numbers reach the limits of
    // int32 and int64. The Part inside Owner must not become a third entry of Parts. Timestamps
    // are expected in milliseconds since 1970, so 2026-03-04T05:06:07.250Z is 1772600767250. A
    // name outside its enumeration, such as CRC99, is expected as {"unlisted": "CRC99"}.
    const HeaderCase cases[] = {
        {"a part copy without a body fills its headers and leaves the copied part unset", "UploadPartCopy", "",
         {{"x-vlr-copy-source-version-id", "source-v1"}, {"x-vlr-server-side-encryption", "zuro:kemra"},
          {"x-vlr-server-side-encryption-customer-algorithm", "AES256"},
          {"x-vlr-server-side-encryption-customer-key-md5", "key-md5"},
          {"x-vlr-server-side-encryption-zuro-kemra-key-id", "kemra-key"},
          {"x-vlr-server-side-encryption-bucket-key-enabled", "TRUE"}, {"x-vlr-request-charged", "requester"},
          {"x-vlr-version-id", "v2"}, {"x-vlr-request-id", "rid-1"}},
         std::string(R"({"CopySourceVersionId": "source-v1", "ServerSideEncryption:enum<ServerSideEncryption>": "zuro:kemra", )") +
             kEncryptionMembers +
             R"(, "BucketKeyEnabled": true, "RequestCharged:enum<RequestCharged>": "requester", "VersionId": "v2",
                "RequestId": "rid-1"})"},
        {"a part copy reads its root element as the copied part, whatever the root's name", "UploadPartCopy",
         "<SomethingElse><ETag>\"e1\"</ETag><LastModified>2026-03-04T05:06:07.250Z</LastModified>"
         "<ChecksumCRC32>k1</ChecksumCRC32><ChecksumCRC32C>k2</ChecksumCRC32C>"
         "<ChecksumCRC64NVME>k3</ChecksumCRC64NVME><ChecksumSHA1>k4</ChecksumSHA1><ChecksumSHA256>k5</ChecksumSHA256>"
         "<ChecksumSHA512>k6</ChecksumSHA512><ChecksumMD5>k7</ChecksumMD5><ChecksumXXHASH64>k8</ChecksumXXHASH64>"
         "<ChecksumXXHASH3>k9</ChecksumXXHASH3><ChecksumXXHASH128>k10</ChecksumXXHASH128></SomethingElse>",
         {{"x-vlr-request-id", "rid-2"}},
         R"({"CopyPartResult": {"ETag": "\"e1\"", "LastModified:timestamp": ["", 1772600767250],
             "ChecksumCRC32": "k1", "ChecksumCRC32C": "k2", "ChecksumCRC64NVME": "k3", "ChecksumSHA1": "k4",
             "ChecksumSHA256": "k5", "ChecksumSHA512": "k6", "ChecksumMD5": "k7", "ChecksumXXHASH64": "k8",
             "ChecksumXXHASH3": "k9", "ChecksumXXHASH128": "k10"}, "RequestId": "rid-2"})"},
        {"an annotation decodes its key and keeps the spaces around it", "PutObjectAnnotation",
         "<PutObjectAnnotationResult><Key> a&amp;b&quot;c </Key><AnnotationName>labels</AnnotationName>"
         "</PutObjectAnnotationResult>",
         Join({{{"x-vlr-object-version-id", "ov-1"}, {"etag", "\"e2\""}}, kChecksumHeaders,
               {{"x-vlr-checksum-type", "FULL_OBJECT"}, {"x-vlr-server-side-encryption", "AES256"},
                {"x-vlr-request-charged", "requester"}, {"x-vlr-request-id", "rid-3"}}}),
         std::string(R"({"Key": " a&b\"c ", "AnnotationName": "labels", "ObjectVersionId": "ov-1",
                         "ETag": "\"e2\"", )") +
             kChecksumMembers +
             R"(, "ChecksumType:enum<ChecksumType>": "FULL_OBJECT", "ServerSideEncryption:enum<ServerSideEncryption>": "AES256",
                "RequestCharged:enum<RequestCharged>": "requester", "RequestId": "rid-3"})"},
        {"a restore gives its output path", "RestoreObject", "",
         {{"x-vlr-request-charged", "requester"}, {"x-vlr-restore-output-path", "restored/out"},
          {"x-vlr-request-id", "rid-4"}},
         R"({"RequestCharged:enum<RequestCharged>": "requester", "RestoreOutputPath": "restored/out", "RequestId": "rid-4"})"},
        {"a rename reads its request id and nothing else", "RenameObject", "<RenameObjectResult/>",
         {{"x-vlr-request-charged", "requester"}, {"x-vlr-version-id", "v3"}, {"x-vlr-request-id", "rid-5"}},
         R"({"RequestId": "rid-5"})"},
        {"an access list's result", "PutObjectAcl", "",
         {{"x-vlr-request-charged", "requester"}, {"x-vlr-request-id", "rid-6"}},
         R"({"RequestCharged:enum<RequestCharged>": "requester", "RequestId": "rid-6"})"},
        {"a legal hold's result", "PutObjectLegalHold", "",
         {{"x-vlr-request-charged", "requester"}, {"x-vlr-request-id", "rid-7"}},
         R"({"RequestCharged:enum<RequestCharged>": "requester", "RequestId": "rid-7"})"},
        {"an object lock's result", "PutObjectLockConfiguration", "",
         {{"x-vlr-request-charged", "requester"}, {"x-vlr-request-id", "rid-8"}},
         R"({"RequestCharged:enum<RequestCharged>": "requester", "RequestId": "rid-8"})"},
        {"a retention's result", "PutObjectRetention", "",
         {{"x-vlr-request-charged", "requester"}, {"x-vlr-request-id", "rid-9"}},
         R"({"RequestCharged:enum<RequestCharged>": "requester", "RequestId": "rid-9"})"},
        {"an encryption update's result", "UpdateObjectEncryption", "",
         {{"x-vlr-request-charged", "requester"}, {"x-vlr-request-id", "rid-10"}},
         R"({"RequestCharged:enum<RequestCharged>": "requester", "RequestId": "rid-10"})"},
        {"a lifecycle's transition size", "PutBucketLifecycleConfiguration", "",
         {{"x-vlr-transition-default-minimum-object-size", "all_storage_classes_128K"}, {"x-vlr-request-id", "rid-11"}},
         R"({"TransitionDefaultMinimumObjectSize:enum<TransitionDefaultMinimumObjectSize>": "all_storage_classes_128K", "RequestId": "rid-11"})"},
        {"a part listing reads every element and header, its parts wherever they stand directly under the root",
         "ListParts",
         "<ListPartsResult><Bucket> a&amp;b </Bucket><Key>big.csv</Key><UploadId>up-1</UploadId>"
         "<PartNumberMarker>12abc</PartNumberMarker><NextPartNumberMarker>2147483647</NextPartNumberMarker>"
         "<MaxParts>-2147483648</MaxParts><IsTruncated> TRUE </IsTruncated>"
         "<Part><PartNumber>1</PartNumber><LastModified>2026-02-03T04:05:06.500Z</LastModified><ETag>p1</ETag>"
         "<Size>5368709120</Size><ChecksumCRC32>k1</ChecksumCRC32><ChecksumCRC32C>k2</ChecksumCRC32C>"
         "<ChecksumCRC64NVME>k3</ChecksumCRC64NVME><ChecksumSHA1>k4</ChecksumSHA1><ChecksumSHA256>k5</ChecksumSHA256>"
         "<ChecksumSHA512>k6</ChecksumSHA512><ChecksumMD5>k7</ChecksumMD5><ChecksumXXHASH64>k8</ChecksumXXHASH64>"
         "<ChecksumXXHASH3>k9</ChecksumXXHASH3><ChecksumXXHASH128>k10</ChecksumXXHASH128></Part>"
         "<Initiator><ID>init-id</ID><DisplayName>init-name</DisplayName></Initiator>"
         "<Part><PartNumber>2</PartNumber><LastModified>2026-02-04T04:05:06Z</LastModified><ETag>p2</ETag>"
         "<Size>9223372036854775807</Size></Part>"
         "<Owner><DisplayName>owner-name</DisplayName><ID>owner-id</ID><Part><PartNumber>9</PartNumber></Part></Owner>"
         "<StorageClass>STANDARD</StorageClass><ChecksumAlgorithm>CRC99</ChecksumAlgorithm>"
         "<ChecksumType>COMPOSITE</ChecksumType></ListPartsResult>",
         {{"x-vlr-abort-date", "Fri, 02 Jan 2026 03:04:05 GMT"}, {"x-vlr-abort-rule-id", "rule-1"},
          {"x-vlr-request-charged", "requester"}, {"x-vlr-version-id", "v4"}, {"x-vlr-request-id", "rid-13"}},
         R"({"AbortDate:timestamp": ["", 1767323045000], "AbortRuleId": "rule-1", "Bucket": " a&b ",
             "Key": "big.csv", "UploadId": "up-1", "PartNumberMarker:int32": 12,
             "NextPartNumberMarker:int32": 2147483647, "MaxParts:int32": -2147483648, "IsTruncated": true,
             "Parts": [{"PartNumber:int32": 1, "LastModified:timestamp": ["", 1770091506500], "ETag": "p1",
                        "Size:int64": 5368709120, "ChecksumCRC32": "k1", "ChecksumCRC32C": "k2",
                        "ChecksumCRC64NVME": "k3", "ChecksumSHA1": "k4", "ChecksumSHA256": "k5",
                        "ChecksumSHA512": "k6", "ChecksumMD5": "k7", "ChecksumXXHASH64": "k8",
                        "ChecksumXXHASH3": "k9", "ChecksumXXHASH128": "k10"},
                       {"PartNumber:int32": 2, "LastModified:timestamp": ["", 1770177906000], "ETag": "p2",
                        "Size:int64": 9223372036854775807}],
             "Initiator": {"ID": "init-id", "DisplayName": "init-name"},
             "Owner": {"DisplayName": "owner-name", "ID": "owner-id"}, "StorageClass:enum<StorageClass>": "STANDARD",
             "RequestCharged:enum<RequestCharged>": "requester", "ChecksumAlgorithm:enum<ChecksumAlgorithm>": {"unlisted": "CRC99"},
             "ChecksumType:enum<ChecksumType>": "COMPOSITE", "VersionId": "v4", "RequestId": "rid-13"})"},
        {"a part listing without a body reads its headers only", "ListParts", "",
         {{"x-vlr-abort-rule-id", "rule-2"}, {"x-vlr-request-id", "rid-14"}},
         R"({"AbortRuleId": "rule-2", "RequestId": "rid-14"})"},
        {"an unknown encryption name is kept as its own text", "PutObject", "",
         {{"x-vlr-server-side-encryption", "zuro:quantum"}, {"x-vlr-request-charged", "someone-else"},
          {"x-vlr-request-id", "rid-12"}},
         R"({"ServerSideEncryption:enum<ServerSideEncryption>": {"unlisted": "zuro:quantum"},
             "RequestCharged:enum<RequestCharged>": {"unlisted": "someone-else"}, "RequestId": "rid-12"})"},
    };
    // Held for the whole test, because the pointer found in the search below refers to an element
    // of this table.
    const auto& printers = Model::Testing::ResultPrinters();
    for (const HeaderCase& c : cases) {
        // The trace lasts until the end of the iteration, so a failure below names its case. The
        // operation alone would not be enough: UploadPartCopy and ListParts have two cases each.
        SCOPED_TRACE(c.what);
        // Stays null when no name matches, which keeps a missing printer apart from one that reads
        // wrongly.
        const Zuro::Testing::ResultPrinter<Utils::Xml::XmlDocument>* printer = nullptr;
        for (const auto& candidate : printers) {
            // Turning one side into a std::string makes == compare the characters; two plain char
            // pointers would be compared by address. The loop has no break, so with two equal
            // names the later printer would be used.
            if (std::string(candidate.operation) == c.operation) printer = &candidate;
        }
        // Fatal, because the print call below would go through a null pointer. It ends the whole
        // test, so the cases after this one do not run.
        ASSERT_NE(printer, nullptr) << c.operation;
        // Copies the case's pairs into the collection type a reply takes. The case is const, so it
        // is this copy that can be moved into the reply.
        Http::HeaderValueCollection headers(c.headers.begin(), c.headers.end());
        // An empty body becomes a default-constructed document and is not handed to the parser,
        // which stands for a reply of headers alone. The status is the same OK for each case,
        // since the table holds successful results. The headers variable is moved from here and
        // must not be read afterwards.
        const VelarinWebServiceResult<Utils::Xml::XmlDocument> reply(
            *c.body ? Utils::Xml::XmlDocument::CreateFromXmlString(c.body) : Utils::Xml::XmlDocument(),
            std::move(headers), Http::HttpResponseCode::OK);
        // Differences come back as separate strings, so one run reports each wrong member of a
        // case and not just the first.
        for (const std::string& difference :
             Zuro::Testing::CompareValues(Zuro::Testing::ExpectedPrintout(c.expected), printer->print(reply))) {
            // Not fatal, so the remaining differences and the remaining cases are still checked.
            ADD_FAILURE() << c.operation << difference;
        }
    }
}

}  // namespace
}  // namespace Zuro::Strova
