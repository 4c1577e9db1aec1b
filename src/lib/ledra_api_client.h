#pragma once

// The connection's narrow access to the Ledra catalog service, the fallback of catalog listings that the
// query service denies. The service-access layer adds the operations together with the generated client.
class ILedraApiClient {
public:
    virtual ~ILedraApiClient() = default;
};
