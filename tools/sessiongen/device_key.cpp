#include "device_key.h"

#include "gen_error.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

using namespace Qt::StringLiterals;

namespace vantrell::sessiongen {

namespace {

constexpr int kModulusBits = 2048;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BnFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};

bool hasExponent65537(EVP_PKEY* key) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &raw) != 1) return false;
  std::unique_ptr<BIGNUM, BnFree> exponent(raw);
  return BN_is_word(exponent.get(), RSA_F4) == 1;
}

}  // namespace

void DeviceKeyPair::Free::operator()(evp_pkey_st* key) const {
  EVP_PKEY_free(key);
}

DeviceKeyPair DeviceKeyPair::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(kModulusBits));
  if (key == nullptr) throw GenError(u"cannot generate the device RSA key pair"_s);
  return DeviceKeyPair(key);
}

DeviceKeyPair DeviceKeyPair::load(const QString& pemPath) {
  QFile file(pemPath);
  if (!file.open(QIODevice::ReadOnly))
    throw GenError(u"cannot read the private key %1: %2"_s.arg(pemPath, file.errorString()));
  const QByteArray pem = file.read(1 << 20);
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
  // A fixed empty passphrase: an encrypted key is refused instead of prompting.
  static char noPassphrase[] = "";
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, noPassphrase) : nullptr;
  DeviceKeyPair pair(key);
  if (key == nullptr || !EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_get_bits(key) != kModulusBits ||
      !hasExponent65537(key)) {
    throw GenError(
        u"%1 is not an unencrypted RSA-2048 private key with exponent 65537 in PEM form"_s.arg(pemPath));
  }
  return pair;
}

QByteArray DeviceKeyPair::privateKeyPem() const {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // PEM_write_bio_PrivateKey writes PKCS#8 ("PRIVATE KEY") when no cipher is given.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), _key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw GenError(u"cannot encode the device private key"_s);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return QByteArray(data, qsizetype(size));
}

QByteArray DeviceKeyPair::wrap(const QByteArray& contentKey) const {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, _key.get(), nullptr));
  QByteArray wrapped(kModulusBits / 8, Qt::Uninitialized);
  size_t length = size_t(wrapped.size());
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(wrapped.data()), &length,
                       reinterpret_cast<const unsigned char*>(contentKey.constData()),
                       size_t(contentKey.size())) != 1 ||
      length != size_t(wrapped.size())) {
    throw GenError(u"cannot wrap the content key"_s);
  }
  return wrapped;
}

}  // namespace vantrell::sessiongen
