#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/utils/outcome/outcome.h"
#include "sdk/core/velarin_web_service_result.h"

#include <memory>

namespace Zuro::Http {
class HttpResponse;
}  // namespace Zuro::Http

namespace Zuro::Utils::Stream {
class ResponseStream;
}  // namespace Zuro::Utils::Stream

namespace Zuro {

using HttpResponseOutcome = Utils::Outcome<std::shared_ptr<Http::HttpResponse>, Client::ZUROError<Client::CoreErrors>>;
using JsonOutcome =
    Utils::Outcome<VelarinWebServiceResult<Utils::Json::JsonValue>, Client::ZUROError<Client::CoreErrors>>;
using XmlOutcome =
    Utils::Outcome<VelarinWebServiceResult<Utils::Xml::XmlDocument>, Client::ZUROError<Client::CoreErrors>>;
// Include the response stream's header where a StreamOutcome is made or read.
using StreamOutcome =
    Utils::Outcome<VelarinWebServiceResult<Utils::Stream::ResponseStream>, Client::ZUROError<Client::CoreErrors>>;

}  // namespace Zuro
