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
    // The TLS sessions and name lookups of the pair's easy handles, which follow one another.
    CURLSH* share = nullptr;
    TransferHandles();
    ~TransferHandles();
    TransferHandles(const TransferHandles&) = delete;
    TransferHandles& operator=(const TransferHandles&) = delete;

    // A new easy handle in place of the one before (null when none can be made), for the next transfer: an
    // easy handle is never used for a second one. libcurl (7.88) keeps, past a transfer, a pointer to the last
    // response header the handle stored, and a later response on the same handle whose first header line is a
    // folded one ("HTTP/1.1 200 OK", then " name: value") is read through it into freed memory. The connection stays
    // with the multi handle and the TLS sessions with the share, so nothing else is lost.
    CURL* FreshEasy();
};

// Idle handles whose connection was made for `key` (host, port and every setting that shapes a
// connection), or new ones. libcurl checks the settings again before it reuses a connection, so a key that
// said too little would cost a new connection, never a connection made for other settings.
std::unique_ptr<TransferHandles> TakeTransferHandles(const std::string& key);

// Hands back the handles of a finished transfer (no easy handle in the multi handle) for `key`. The oldest
// idle handles beyond a small number, and handles idle for long, are closed.
void ReturnTransferHandles(const std::string& key, std::unique_ptr<TransferHandles> handles);

// Closes every idle connection with its handles; the connections of transfers under way stay theirs.
void CloseIdleTransferHandles();

}  // namespace compat::http
