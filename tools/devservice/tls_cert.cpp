#include "tls_cert.h"

#include <openssl/x509v3.h>

#include <stdexcept>

namespace vantrell::devservice {

namespace {

// Fits only OpenSSL calls that report success as exactly 1; calls that return a pointer or a
// length are tested by hand below.
void check(int ok, const char* what) {
  if (ok != 1) throw std::runtime_error(std::string("self-signed certificate: ") + what);
}

}  // namespace

SelfSignedCertificate SelfSignedCertificate::generate() {
  SelfSignedCertificate result;
  result.key.reset(EVP_EC_gen("P-256"));
  if (!result.key) throw std::runtime_error("self-signed certificate: key generation failed");
  result.cert.reset(X509_new());
  X509* cert = result.cert.get();
  if (!cert) throw std::runtime_error("self-signed certificate: out of memory");

  // The field counts from zero, so 2 means X.509 v3, which extensions require.
  check(X509_set_version(cert, 2), "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert), 1), "serial");
  // Starting a minute in the past tolerates a client clock slightly behind.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert), -60) || !X509_gmtime_adj(X509_getm_notAfter(cert), 86400)) {
    throw std::runtime_error("self-signed certificate: validity");
  }
  check(X509_set_pubkey(cert, result.key.get()), "public key");
  X509_NAME* name = X509_get_subject_name(cert);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0),
        "subject");
  check(X509_set_issuer_name(cert, name), "issuer");

  // The name matches: the only thing wrong with this certificate is that nobody trusts it.
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1");
  if (!san) throw std::runtime_error("self-signed certificate: subject alternative name");
  // X509_add_ext stores a copy, so san is freed here, before check can throw.
  const int added = X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  check(added, "extension");

  // Signing comes last because it covers all fields set above; success is the signature length,
  // not 1.
  if (X509_sign(cert, result.key.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("self-signed certificate: sign");
  return result;
}

}  // namespace vantrell::devservice
