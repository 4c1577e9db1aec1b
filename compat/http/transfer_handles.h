#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

// The libcurl handles one request runs on: an easy handle and the multi handle that drives it and keeps its
// connection open after the transfer. Idle handles are kept for the whole process, by where their connection
// goes and how it was made, so that a request to the same place takes over a live connection whichever
// session sends it: the query-service client and the results-stream clients of one ODBC connection, and the
// ODBC connections a process makes one after another, then share one TLS connection instead of each paying
// for a TCP connect, a TLS context and a full handshake.
namespace compat::http {

struct TransferHandles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    TransferHandles();
    ~TransferHandles();
    TransferHandles(const TransferHandles&) = delete;
    TransferHandles& operator=(const TransferHandles&) = delete;
};

// Idle handles whose connection was made for `key` (host, port and every setting that shapes a
// connection), or new ones. libcurl checks the settings again before it reuses a connection, so a key that
// said too little would cost a new connection, never a connection made for other settings.
std::unique_ptr<TransferHandles> TakeTransferHandles(const std::string& key);

// Hands back the handles of a finished transfer (no easy handle in the multi handle) for `key`. The oldest
// idle handles beyond a small number, and handles idle for long, are closed.
void ReturnTransferHandles(const std::string& key, std::unique_ptr<TransferHandles> handles);

}  // namespace compat::http
