#include "vantrell_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <string.h>

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kKeyLength = 16;
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
// EVP takes int lengths; longer ciphertexts are fed in slices of this size.
constexpr std::size_t kMaxSlice = std::size_t{1} << 30;

constexpr int32_t kOk = 0;
constexpr int32_t kAuthenticationFailed = 1;
constexpr int32_t kFailed = -1;

// The algorithm, fetched once for the process: an implicit fetch on every call
// takes the provider store's lock, which concurrent callers then contend for.
// It holds no key or data; only the lookup is kept.
const EVP_CIPHER* aes128Gcm() {
  static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  return fetched != nullptr ? fetched : EVP_aes_128_gcm();
}

// Decrypts ciphertext into plaintext (same length) and verifies the tag.
// Authentication failure is told apart from every other error: only the final
// step checks the tag, and it fails for no other reason once setup succeeded.
int32_t openSealedBox(const unsigned char* key, const unsigned char* nonce, const unsigned char* ciphertext,
                      std::size_t length, const unsigned char* tag, unsigned char* plaintext) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return kFailed;
  int32_t result = kFailed;
  int written = 0;
  // EVP wants a writable tag buffer for the tag control; copy it.
  unsigned char expectedTag[kTagLength];
  std::memcpy(expectedTag, tag, kTagLength);
  bool ready = EVP_DecryptInit_ex2(ctx, aes128Gcm(), nullptr, nullptr, nullptr) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) == 1 &&
               EVP_DecryptInit_ex2(ctx, nullptr, key, nonce, nullptr) == 1;
  for (std::size_t done = 0; ready && done < length;) {
    const std::size_t slice = length - done < kMaxSlice ? length - done : kMaxSlice;
    ready =
        EVP_DecryptUpdate(ctx, plaintext + done, &written, ciphertext + done, static_cast<int>(slice)) == 1 &&
        static_cast<std::size_t>(written) == slice;
    done += slice;
  }
  ready = ready && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLength, expectedTag) == 1;
  if (ready) {
    result = EVP_DecryptFinal_ex(ctx, plaintext + length, &written) == 1 && written == 0
                 ? kOk
                 : kAuthenticationFailed;
  }
  EVP_CIPHER_CTX_free(ctx);  // also clears the expanded key schedule
  return result;
}

}  // namespace

extern "C" int32_t vantrellDecrypt(const uint8_t* key, const uint8_t* nonce, const uint8_t* input,
                                   intptr_t input_length, uint8_t* output) {
  if (key == nullptr || nonce == nullptr || input == nullptr || output == nullptr) return kFailed;
  if (input_length <= kTagLength) return kFailed;

  unsigned char keyCopy[kKeyLength];
  unsigned char nonceCopy[kNonceLength];
  std::memcpy(keyCopy, key, kKeyLength);
  std::memcpy(nonceCopy, nonce, kNonceLength);

  const auto length = static_cast<std::size_t>(input_length) - kTagLength;
  int32_t result = kFailed;
  // The plaintext is staged in a buffer of our own so that output stays untouched
  // unless the tag verifies.
  auto* plaintext = static_cast<unsigned char*>(OPENSSL_malloc(length));
  if (plaintext != nullptr) {
    result = openSealedBox(keyCopy, nonceCopy, input, length, input + length, plaintext);
    if (result == kOk) std::memcpy(output, plaintext, length);
    // explicit_bzero is the vectorised memset: several times OPENSSL_clear_free's wipe.
    explicit_bzero(plaintext, length);
    OPENSSL_free(plaintext);
  }
  explicit_bzero(keyCopy, sizeof keyCopy);
  explicit_bzero(nonceCopy, sizeof nonceCopy);
  return result;
}

extern "C" int32_t vantrell_aes128_gcm_decrypt(const uint8_t* key, const uint8_t* nonce, const uint8_t* input,
                                               intptr_t input_length, uint8_t* output) {
  return vantrellDecrypt(key, nonce, input, input_length, output);
}
