// A small MQTT client over the static OpenSSL and libmosquitto of the
// Windows builds, run under Wine by mqtt_tls_win_test.py:
//   publish HOST PORT USER PASSWORD TOPIC MESSAGE [--tls] [--cafile FILE]
//     one message at QoS 1 through mosquitto's own thread; "published" once
//     the broker has it, else each reason on a line of its own
//   trust FILE | untrust FILE
//     adds the PEM certificate to the current user's ROOT store, or takes
//     it out again
// Exit status: 0 done, 1 failed, 2 a bad command line.
#include "cli/tls_roots_win.h"

#include <windows.h>
#include <wincrypt.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Outcome {
  std::mutex Lock;
  std::condition_variable Changed;
  std::string Topic, Message;
  bool Published = false;
  std::vector<std::string> Failures;  // each ends the wait
  std::vector<std::string> Reasons;   // the certificate check's, told before mosquitto's own
  int Mid = 0;
};

Outcome* Current = nullptr;

void Fail(const std::string& reason) {
  std::lock_guard<std::mutex> hold(Current->Lock);
  Current->Failures.push_back(reason);
  Current->Changed.notify_all();
}

void OnConnect(mosquitto* m, void* data, int code) {
  auto* o = static_cast<Outcome*>(data);
  if (code != 0) {
    Fail(std::string("refused: ") + mosquitto_connack_string(code));
    return;
  }
  int mid = 0;
  code = mosquitto_publish(m, &mid, o->Topic.c_str(), static_cast<int>(o->Message.size()), o->Message.data(), 1, false);
  std::lock_guard<std::mutex> hold(o->Lock);
  o->Mid = mid;
  if (code != MOSQ_ERR_SUCCESS) o->Failures.push_back(mosquitto_strerror(code));
  o->Changed.notify_all();
}

void OnPublish(mosquitto*, void* data, int mid) {
  auto* o = static_cast<Outcome*>(data);
  std::lock_guard<std::mutex> hold(o->Lock);
  if (mid == o->Mid) o->Published = true;
  o->Changed.notify_all();
}

void OnLog(mosquitto*, void*, int level, const char* text) {
  if (level & MOSQ_LOG_ERR) Fail(text);
}

// Names the certificate check's own reason, which mosquitto's log leaves
// out. The wait goes on for mosquitto's word on it.
int OnVerify(int ok, X509_STORE_CTX* store) {
  if (!ok) {
    std::lock_guard<std::mutex> hold(Current->Lock);
    Current->Reasons.push_back(std::string("verify error: ") +
                               X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
  }
  return ok;
}

int Publish(const std::vector<std::string>& args) {
  if (args.size() < 8) return 2;
  std::string host = args[2], caFile;
  int port = std::atoi(args[3].c_str());
  bool tls = false;
  for (std::size_t i = 8; i < args.size(); ++i) {
    if (args[i] == "--tls") {
      tls = true;
    } else if (args[i] == "--cafile" && i + 1 < args.size()) {
      caFile = args[++i];
    } else {
      return 2;
    }
  }

  Outcome outcome;
  outcome.Topic = args[6];
  outcome.Message = args[7];
  Current = &outcome;
  mosquitto_lib_init();
  mosquitto* m = mosquitto_new(nullptr, true, &outcome);
  mosquitto_log_callback_set(m, OnLog);
  mosquitto_connect_callback_set(m, OnConnect);
  mosquitto_publish_callback_set(m, OnPublish);
  mosquitto_username_pw_set(m, args[4].c_str(), args[5].c_str());
  SSL_CTX* ctx = nullptr;
  if (tls) {
    Failure failed;
    ctx = NewVerifyingTlsContext(host, caFile, failed);
    if (!ctx) {
      std::printf("%s\n", FailureText(failed).c_str());
      return 1;
    }
    // Its own mode kept: only the reasons are added.
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), OnVerify);
    mosquitto_void_option(m, MOSQ_OPT_SSL_CTX, ctx);
    mosquitto_int_option(m, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
  }

  int code = mosquitto_connect(m, host.c_str(), port, 30);
  // mosquitto's own thread: a library built without threads refuses it.
  if (code == MOSQ_ERR_SUCCESS) code = mosquitto_loop_start(m);
  bool threaded = code == MOSQ_ERR_SUCCESS;
  if (code != MOSQ_ERR_SUCCESS) Fail(mosquitto_strerror(code));
  {
    std::unique_lock<std::mutex> hold(outcome.Lock);
    if (!outcome.Changed.wait_for(hold, std::chrono::seconds(20),
                                  [&] { return outcome.Published || !outcome.Failures.empty(); }))
      outcome.Failures.push_back("timed out");
  }
  // The thread ends only after a disconnection; mosquitto_destroy would wait for it.
  mosquitto_disconnect(m);
  if (threaded) mosquitto_loop_stop(m, false);
  mosquitto_destroy(m);
  mosquitto_lib_cleanup();
  if (ctx) SSL_CTX_free(ctx);

  std::lock_guard<std::mutex> hold(outcome.Lock);
  if (outcome.Published && outcome.Failures.empty() && outcome.Reasons.empty()) {
    std::printf("published\n");
    return 0;
  }
  for (const std::string& r : outcome.Reasons) std::printf("%s\n", r.c_str());
  if (outcome.Published) std::printf("published\n");
  for (const std::string& f : outcome.Failures) std::printf("%s\n", f.c_str());
  return 1;
}

// The certificate of a PEM file, DER-encoded as Windows keeps it.
bool ReadDer(const std::string& path, std::vector<unsigned char>& der) {
  BIO* file = BIO_new_file(path.c_str(), "rb");
  if (!file) return false;
  X509* cert = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
  BIO_free(file);
  if (!cert) return false;
  int size = i2d_X509(cert, nullptr);
  der.resize(size > 0 ? size : 0);
  unsigned char* out = der.data();
  bool ok = size > 0 && i2d_X509(cert, &out) == size;
  X509_free(cert);
  return ok;
}

int ChangeRoots(bool add, const std::string& path) {
  std::vector<unsigned char> der;
  if (!ReadDer(path, der)) {
    std::printf("cannot read a certificate from %s\n", path.c_str());
    return 1;
  }
  // Through the registry store: deleting through CertOpenSystemStoreW reports
  // success and removes nothing.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (!store) {
    std::printf("cannot open the ROOT store: %lu\n", GetLastError());
    return 1;
  }
  bool ok;
  if (add) {
    ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  } else {
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    PCCERT_CONTEXT found =
        wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr) : nullptr;
    ok = found && CertDeleteCertificateFromStore(found);
    if (wanted) CertFreeCertificateContext(wanted);
  }
  CertCloseStore(store, 0);
  if (!ok) std::printf("cannot change the ROOT store: %lu\n", GetLastError());
  return ok ? 0 : 1;
}

}  // namespace

// The arguments in UTF-8, as the reader passes a CA file's path on.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), size, nullptr, nullptr);
    args.push_back(a);
  }
  std::string command = args.size() > 1 ? args[1] : "";
  int status = 2;
  if (command == "publish") {
    status = Publish(args);
  } else if ((command == "trust" || command == "untrust") && args.size() == 3) {
    status = ChangeRoots(command == "trust", args[2]);
  }
  if (status == 2) std::printf("usage: publish HOST PORT USER PASSWORD TOPIC MESSAGE [--tls] [--cafile FILE]\n");
  std::fflush(stdout);
  return status;
}
