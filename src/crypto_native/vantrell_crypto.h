#pragma once

/* The C interface of libvantrell_crypto.so. The application does not link this
 * library: it loads it with dlopen and looks the entry point up by name, so the
 * signature below is a fixed ABI. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VANTRELL_CRYPTO_EXPORT __attribute__((visibility("default")))

/* Opens one AES-128-GCM sealed block (ciphertext followed by its 16-byte tag)
 * with a 16-byte key, a 12-byte nonce and no associated data.
 *
 * Returns 0 when the block is authentic: output then holds input_length - 16
 * plaintext bytes. Returns 1 when the tag does not verify, and -1 for every
 * other failure (a null pointer, input_length below 17, a cipher error). On 1
 * and -1 output is not written. Keeps no state between calls; safe to call from
 * several threads at once. */
VANTRELL_CRYPTO_EXPORT int32_t vantrell_aes128_gcm_decrypt(const uint8_t* key, const uint8_t* nonce,
                                                           const uint8_t* input, intptr_t input_length,
                                                           uint8_t* output);

/* The implementation behind the entry point, with the same contract. */
VANTRELL_CRYPTO_EXPORT int32_t vantrellDecrypt(const uint8_t* key, const uint8_t* nonce, const uint8_t* input,
                                               intptr_t input_length, uint8_t* output);

#ifdef __cplusplus
}
#endif
