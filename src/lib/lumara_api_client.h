#pragma once

// The connection's narrow access to the Lumara query service: the operations the driver calls, each
// answering the SDK outcome of that operation. The service-access layer adds the operations together with
// the generated client that serves them.
class ILumaraApiClient {
public:
    virtual ~ILumaraApiClient() = default;
};
