#pragma once
// TLS for MQTT on Windows: OpenSSL trusts the certificates of Windows' own
// root store, as Windows programs do, or those of a CA file instead. The
// OpenSSL types are only named here, so that includers need neither
// OpenSSL's headers nor <wincrypt.h>, whose names clash.
#include <string>

#include "monitor/failure.h"

struct x509_store_st;
struct ssl_ctx_st;

// Copies each certificate of Windows' ROOT system store into store. Returns
// how many were added; -1 when the ROOT store cannot be opened. One that
// OpenSSL cannot read, or that store already holds, is passed over.
int AddWindowsRoots(x509_store_st* store);

// A client context that verifies the broker: against the certificates of
// caFile (a UTF-8 path), or Windows' root certificates when it is empty; host
// checked against the broker's certificate as a name or an IP address, TLS
// 1.2 at least.
// nullptr with the reason in failure. The caller frees it with SSL_CTX_free.
ssl_ctx_st* NewVerifyingTlsContext(const std::string& host, const std::string& caFile, Failure& failure);
