#include "rsa_test_keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace vantrell::test {

namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

QByteArray numberParam(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  check(EVP_PKEY_get_bn_param(key, name, &raw) == 1, name);
  Bn number(raw, &BN_free);
  QByteArray bytes(BN_num_bytes(number.get()), Qt::Uninitialized);
  BN_bn2bin(number.get(), reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

Bn toBn(const QByteArray& bytes) {
  return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr),
            &BN_free);
}

QByteArray derLength(qsizetype length) {
  if (length < 0x80) return QByteArray(1, char(length));
  QByteArray bytes;
  while (length > 0) {
    bytes.prepend(char(length & 0xFF));
    length >>= 8;
  }
  return char(0x80 | bytes.size()) + bytes;
}

QByteArray tlv(unsigned char tag, const QByteArray& content) {
  return char(tag) + derLength(content.size()) + content;
}

QByteArray derInteger(QByteArray bytes) {
  while (bytes.size() > 1 && bytes.at(0) == 0) bytes.remove(0, 1);
  if (bytes.isEmpty()) bytes = QByteArray(1, '\0');
  if (static_cast<unsigned char>(bytes.at(0)) & 0x80) bytes.prepend('\0');
  return tlv(0x02, bytes);
}

}  // namespace

RsaTestKey generateRsaKey(int bits, unsigned long exponent) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  check(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1, "keygen init");
  check(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) == 1, "keygen bits");
  Bn e(BN_new(), &BN_free);
  check(e && BN_set_word(e.get(), exponent) == 1, "exponent");
  check(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) == 1, "keygen exponent");
  EVP_PKEY* raw = nullptr;
  check(EVP_PKEY_keygen(ctx.get(), &raw) == 1, "keygen");
  Pkey key(raw, &EVP_PKEY_free);
  return RsaTestKey{
      numberParam(raw, OSSL_PKEY_PARAM_RSA_N),         numberParam(raw, OSSL_PKEY_PARAM_RSA_E),
      numberParam(raw, OSSL_PKEY_PARAM_RSA_D),         numberParam(raw, OSSL_PKEY_PARAM_RSA_FACTOR1),
      numberParam(raw, OSSL_PKEY_PARAM_RSA_FACTOR2),   numberParam(raw, OSSL_PKEY_PARAM_RSA_EXPONENT1),
      numberParam(raw, OSSL_PKEY_PARAM_RSA_EXPONENT2), numberParam(raw, OSSL_PKEY_PARAM_RSA_COEFFICIENT1)};
}

QString pkcs8Pem(const RsaTestKey& key) {
  const QByteArray rsaKey =
      tlv(0x30, derInteger(QByteArray(1, '\0')) + derInteger(key.n) + derInteger(key.e) + derInteger(key.d) +
                    derInteger(key.p) + derInteger(key.q) + derInteger(key.dp) + derInteger(key.dq) +
                    derInteger(key.qinv));
  static const QByteArray rsaEncryption = QByteArray::fromHex("06092a864886f70d0101010500");
  const QByteArray info =
      tlv(0x30, derInteger(QByteArray(1, '\0')) + tlv(0x30, rsaEncryption) + tlv(0x04, rsaKey));
  const QByteArray base64 = info.toBase64();
  QString pem = QStringLiteral("-----BEGIN PRIVATE KEY-----\n");
  for (qsizetype i = 0; i < base64.size(); i += 64) pem += QString::fromLatin1(base64.mid(i, 64)) + u'\n';
  pem += QStringLiteral("-----END PRIVATE KEY-----\n");
  return pem;
}

QByteArray oaepWrap(const RsaTestKey& key, const QByteArray& message, bool sha1) {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                        &OSSL_PARAM_BLD_free);
  const Bn n = toBn(key.n), e = toBn(key.e);
  check(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) == 1 &&
            OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) == 1,
        "public params");
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                 &OSSL_PARAM_free);
  PkeyCtx fromData(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  check(EVP_PKEY_fromdata_init(fromData.get()) == 1 &&
            EVP_PKEY_fromdata(fromData.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) == 1,
        "public key");
  Pkey publicKey(raw, &EVP_PKEY_free);

  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, raw, nullptr), &EVP_PKEY_CTX_free);
  const EVP_MD* md = sha1 ? EVP_sha1() : EVP_sha256();
  check(EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), md) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) == 1,
        "oaep setup");
  size_t length = 0;
  check(EVP_PKEY_encrypt(ctx.get(), nullptr, &length,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size())) == 1,
        "oaep size");
  QByteArray wrapped(qsizetype(length), Qt::Uninitialized);
  check(EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(wrapped.data()), &length,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size())) == 1,
        "oaep");
  wrapped.truncate(qsizetype(length));
  return wrapped;
}

}  // namespace vantrell::test
