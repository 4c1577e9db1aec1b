// Fuzz target for the object store's XML replies: the SDK's XML parser, then the listings and multipart
// answers read from the document as the client reads them.
#include "sdk/clients/strova/strova_results.h"
#include "sdk/core/utils/xml/xml_serializer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Zuro::Utils::Xml::XmlDocument;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto reply = [&text] {
        return Zuro::VelarinWebServiceResult<XmlDocument>(XmlDocument::CreateFromXmlString(text),
                                                          {{"x-vlr-request-id", "fuzz"}},
                                                          Zuro::Http::HttpResponseCode::OK);
    };
    const Zuro::Strova::Model::ListObjectsV2Result listing(reply());
    for (const auto& object : listing.GetContents()) (void)object.GetKey().size();
    const Zuro::Strova::Model::ListPartsResult parts(reply());
    (void)parts.GetParts().size();
    const Zuro::Strova::Model::CompleteMultipartUploadResult completed(reply());
    const Zuro::Strova::Model::CreateMultipartUploadResult created(reply());
    return 0;
}
