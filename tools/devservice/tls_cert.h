#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace vantrell::devservice {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// A fresh self-signed certificate for 127.0.0.1 (P-256, valid one day). No
// client trusts it, which is what the untrusted storage listener is for.
struct SelfSignedCertificate {
  std::unique_ptr<X509, X509Free> cert;
  std::unique_ptr<EVP_PKEY, PkeyFree> key;

  // Throws std::runtime_error when OpenSSL fails.
  static SelfSignedCertificate generate();
};

}  // namespace vantrell::devservice
