#include "decryption/rsa_unwrap.h"

#include "decryption/der_reader.h"
#include "util/errors.h"
#include "util/secure_zero.h"

#include <QRegularExpression>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace vantrell::detail {

namespace {

constexpr int kModulusBits = 2048;
constexpr BN_ULONG kPublicExponent = 65537;
constexpr size_t kContentKeyLength = 16;

// Private key bytes pass through these buffers; they are wiped when released.
struct WipedBytes {
  QByteArray bytes;
  ~WipedBytes() {
    if (!bytes.isEmpty()) secureZero(bytes.data(), size_t(bytes.size()));
  }
};

struct BnFree {
  void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
struct ParamBuildFree {
  void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamsFree {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Any failure of any step: the caller must not learn which check failed.
struct Refused {};

template <typename T>
T* require(T* pointer) {
  if (pointer == nullptr) throw Refused{};
  return pointer;
}

void require(bool condition) {
  if (!condition) throw Refused{};
}

// The Base64 body of an unencrypted PKCS#8 PEM (nothing may precede its header).
QByteArray pemBody(const QString& pem) {
  static const QString header = u"-----BEGIN PRIVATE KEY-----"_s;
  require(pem.startsWith(header));
  const qsizetype after = header.size();
  require(after < pem.size() && (pem.at(after) == u'\n' || pem.at(after) == u'\r'));

  static const QRegularExpression markers(u"-----[^\r\n]+-----"_s);
  QString body = pem;
  body.remove(markers);
  WipedBytes base64;
  base64.bytes.reserve(body.size());
  for (const QChar c : std::as_const(body)) {
    if (c.isSpace()) continue;
    require(c.unicode() < 0x80);
    base64.bytes.append(char(c.unicode()));
  }
  // The copy holds the key too (in Base64); remove() made it our own buffer.
  if (body.isDetached()) body.fill(QChar(u' '));
  auto decoded = QByteArray::fromBase64Encoding(
      base64.bytes, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  require(decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !decoded.decoded.isEmpty());
  return std::move(decoded.decoded);
}

// A non-negative DER INTEGER as a big number.
Bn integer(const DerElement& element) {
  require(element.tag == kDerInteger && !element.content.isEmpty());
  require((static_cast<unsigned char>(element.content.front()) & 0x80) == 0);
  return Bn(require(BN_bin2bn(reinterpret_cast<const unsigned char*>(element.content.data()),
                              int(element.content.size()), nullptr)));
}

struct RsaNumbers {
  Bn n, e, d, p, q;
};

// PrivateKeyInfo SEQUENCE -> third element OCTET STRING -> RSAPrivateKey SEQUENCE
// -> elements 1 to 5. Version fields and the algorithm identifier are not examined.
RsaNumbers parsePkcs8(QByteArrayView der) {
  DerReader outer(der);
  const auto info = outer.next();
  require(info.has_value() && outer.atEnd() && info->tag == kDerSequence);
  const auto infoItems = derChildren(info->content);
  require(infoItems.has_value() && infoItems->size() >= 3 && infoItems->at(2).tag == kDerOctetString);

  DerReader inner(infoItems->at(2).content);
  const auto rsaKey = inner.next();
  require(rsaKey.has_value() && inner.atEnd() && rsaKey->tag == kDerSequence);
  const auto items = derChildren(rsaKey->content);
  require(items.has_value() && items->size() >= 6);
  return RsaNumbers{integer(items->at(1)), integer(items->at(2)), integer(items->at(3)),
                    integer(items->at(4)), integer(items->at(5))};
}

void checkShape(const RsaNumbers& key, BN_CTX* ctx) {
  require(BN_num_bits(key.n.get()) == kModulusBits);
  require(BN_is_word(key.e.get(), kPublicExponent) == 1);
  Bn product(require(BN_secure_new()));
  require(BN_mul(product.get(), key.p.get(), key.q.get(), ctx) == 1);
  require(BN_cmp(product.get(), key.n.get()) == 0);
}

// OpenSSL 3.0 takes p and q only together with the CRT exponents and the
// coefficient, so they are derived here: d mod (p-1), d mod (q-1), q^-1 mod p.
std::unique_ptr<EVP_PKEY, PkeyFree> buildKey(const RsaNumbers& key, BN_CTX* ctx) {
  Bn pMinus1(require(BN_secure_new())), qMinus1(require(BN_secure_new()));
  Bn dp(require(BN_secure_new())), dq(require(BN_secure_new())), qInverse(require(BN_secure_new()));
  require(BN_sub(pMinus1.get(), key.p.get(), BN_value_one()) == 1);
  require(BN_sub(qMinus1.get(), key.q.get(), BN_value_one()) == 1);
  require(!BN_is_zero(pMinus1.get()) && !BN_is_zero(qMinus1.get()));
  require(BN_mod(dp.get(), key.d.get(), pMinus1.get(), ctx) == 1);
  require(BN_mod(dq.get(), key.d.get(), qMinus1.get(), ctx) == 1);
  require(BN_mod_inverse(qInverse.get(), key.q.get(), key.p.get(), ctx) != nullptr);

  std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(require(OSSL_PARAM_BLD_new()));
  require(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, key.n.get()) == 1);
  require(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, key.e.get()) == 1);
  require(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, key.d.get()) == 1);
  require(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, key.p.get()) == 1);
  require(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, key.q.get()) == 1);
  require(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) == 1);
  require(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) == 1);
  require(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qInverse.get()) == 1);
  std::unique_ptr<OSSL_PARAM, ParamsFree> params(require(OSSL_PARAM_BLD_to_param(build.get())));

  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> fromData(
      require(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)));
  require(EVP_PKEY_fromdata_init(fromData.get()) == 1);
  EVP_PKEY* built = nullptr;
  require(EVP_PKEY_fromdata(fromData.get(), &built, EVP_PKEY_KEYPAIR, params.get()) == 1);
  return std::unique_ptr<EVP_PKEY, PkeyFree>(require(built));
}

QByteArray oaepDecrypt(EVP_PKEY* key, const QByteArray& wrappedKey) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(require(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)));
  require(EVP_PKEY_decrypt_init(ctx.get()) == 1);
  require(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1);
  require(EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) == 1);
  require(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) == 1);

  WipedBytes message;
  message.bytes.resize(kModulusBits / 8);
  size_t length = size_t(message.bytes.size());
  require(EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(message.bytes.data()), &length,
                           reinterpret_cast<const unsigned char*>(wrappedKey.constData()),
                           size_t(wrappedKey.size())) == 1);
  require(length == kContentKeyLength);
  return QByteArray(message.bytes.constData(), qsizetype(length));
}

}  // namespace

QByteArray unwrapContentKey(const QByteArray& wrappedKey, const QString& privateKeyPem) {
  try {
    WipedBytes der{pemBody(privateKeyPem)};
    const RsaNumbers numbers = parsePkcs8(der.bytes);
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(require(BN_CTX_secure_new()));
    checkShape(numbers, ctx.get());
    const auto key = buildKey(numbers, ctx.get());
    return oaepDecrypt(key.get(), wrappedKey);
  } catch (const Refused&) {
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
  }
  throw FormatError(
      uiText("vantrell::RsaUnwrap", "Cannot unwrap the task key. Check the device and the key."));
}

}  // namespace vantrell::detail
