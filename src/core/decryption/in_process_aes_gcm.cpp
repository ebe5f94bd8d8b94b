#include "decryption/in_process_aes_gcm.h"

#include "decryption/cipher_errors.h"
#include "util/secure_zero.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

namespace vantrell::detail {

namespace {

constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
// EVP takes int lengths; longer ciphertexts are fed in slices of this size.
constexpr qsizetype kMaxSlice = qsizetype{1} << 30;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }  // clears the key schedule
};

}  // namespace

InProcessAesGcm::InProcessAesGcm() {
  // Fetched once per cipher, not per block: an implicit fetch on every
  // initialisation takes a global lock that worker threads would contend for.
  _cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  if (_cipher == nullptr) throw std::runtime_error("AES-128-GCM is not available in OpenSSL");
}

InProcessAesGcm::~InProcessAesGcm() {
  EVP_CIPHER_free(_cipher);
}

QByteArray InProcessAesGcm::open(const unsigned char* key, const QByteArray& nonce,
                                 const QByteArray& block) const {
  const qsizetype length = block.size() - kTagLength;
  const auto* ciphertext = reinterpret_cast<const unsigned char*>(block.constData());
  // A context per block, freed right after, so no key schedule outlives the call.
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::bad_alloc();

  QByteArray plaintext(length, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
  unsigned char tag[kTagLength];
  std::copy_n(ciphertext + length, kTagLength, tag);

  bool ready = EVP_DecryptInit_ex2(ctx.get(), _cipher, nullptr, nullptr, nullptr) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) == 1 &&
               EVP_DecryptInit_ex2(ctx.get(), nullptr, key,
                                   reinterpret_cast<const unsigned char*>(nonce.constData()), nullptr) == 1;
  int written = 0;
  for (qsizetype done = 0; ready && done < length;) {
    const qsizetype slice = std::min(length - done, kMaxSlice);
    ready =
        EVP_DecryptUpdate(ctx.get(), out + done, &written, ciphertext + done, static_cast<int>(slice)) == 1 &&
        written == slice;
    done += slice;
  }
  ready = ready && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag) == 1;
  // Only the final step checks the tag; it fails for no other reason once set up.
  const bool authentic = ready && EVP_DecryptFinal_ex(ctx.get(), out + length, &written) == 1 && written == 0;
  if (!authentic) {
    // Never hand out (or leave behind) plaintext of a block that did not verify.
    secureZero(out, static_cast<size_t>(length));
    if (ready) throw CipherAuthenticationError();
    throw std::logic_error(kCipherFailedMessage);
  }
  return plaintext;
}

}  // namespace vantrell::detail
