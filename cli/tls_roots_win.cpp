#include "cli/tls_roots_win.h"

// <wincrypt.h> defines names OpenSSL uses too; OpenSSL's headers, coming
// after it, take them back.
#include <windows.h>
#include <wincrypt.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace {

// The first error queued is the cause; those after it only say who passed it on.
std::string OpenSslReason() {
  unsigned long code = ERR_peek_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  if (ERR_SYSTEM_ERROR(code)) return std::strerror(ERR_GET_REASON(code));
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "error " + std::to_string(code);
}

}  // namespace

int AddWindowsRoots(x509_store_st* store) {
  HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  if (!roots) return -1;
  int added = 0;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(roots, nullptr); c; c = CertEnumCertificatesInStore(roots, c)) {
    const unsigned char* der = c->pbCertEncoded;
    X509* cert = d2i_X509(nullptr, &der, static_cast<long>(c->cbCertEncoded));
    if (!cert) continue;
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  // A certificate passed over leaves its reason behind; it is no error of the caller's.
  ERR_clear_error();
  CertCloseStore(roots, 0);
  return added;
}

ssl_ctx_st* NewVerifyingTlsContext(const std::string& host, const std::string& caFile, Failure& failure) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    failure = Failure{"cannot make a TLS context", OpenSslReason()};
    return nullptr;
  }
  // A CA file stands in for the system's certificates, as on Linux.
  if (caFile.empty() && AddWindowsRoots(SSL_CTX_get_cert_store(ctx)) < 0) {
    failure = OwnFailure("cannot open Windows' root certificate store");
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // OpenSSL opens a UTF-8 path through the wide-character calls on Windows.
  if (!caFile.empty() && SSL_CTX_load_verify_file(ctx, caFile.c_str()) != 1) {
    failure = Failure{"cannot read the CA file " + caFile, OpenSslReason()};
    SSL_CTX_free(ctx);
    return nullptr;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is checked against the certificate's IP entries, a name
  // against its DNS names.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1 &&
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) != 1) {
    failure = Failure{"cannot check the broker's name " + host, OpenSslReason()};
    SSL_CTX_free(ctx);
    return nullptr;
  }
  ERR_clear_error();
  return ctx;
}
